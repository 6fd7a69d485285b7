// Where the credential vault's key lies. When the system keyring does not answer in time (a first-use
// prompt, a locked keyring), the host keeps the key in a file beside the vault; every time it is
// asked, it moves the key into the keyring if the keyring answers by then. The watch asks at once and
// then every VAULT_KEY_ASK_MS for as long as it runs, and reports each change of the answer.
import type { Clock, TimerHandle } from "../../connection/platform/clock";

export const VAULT_KEY_ASK_MS = 60_000;

/** The host's answer: whether the key lies on disk; undefined when it could not say. */
export type AskVaultKeyOnDisk = () => Promise<boolean | undefined>;

/** Starts asking; the result stops it. A failed or missing answer changes nothing. */
export function watchVaultKey(ask: AskVaultKeyOnDisk, onChange: (onDisk: boolean) => void, clock: Pick<Clock, "setTimeout" | "clearTimeout">): () => void {
  let stopped = false;
  let timer: TimerHandle | undefined;
  let known: boolean | undefined;
  const round = async (): Promise<void> => {
    const onDisk = await ask().catch(() => undefined);
    if (stopped) return;
    if (onDisk !== undefined && onDisk !== known) {
      known = onDisk;
      onChange(onDisk);
    }
    timer = clock.setTimeout(() => void round(), VAULT_KEY_ASK_MS);
  };
  void round();
  return () => {
    stopped = true;
    if (timer !== undefined) clock.clearTimeout(timer);
  };
}
