// Where the credential vault's key lies. When the system keyring does not answer in time (a first-use
// prompt, a locked keyring), the host keeps the key in a file beside the vault, and moves it into the
// keyring as soon as the keyring takes it (the host watches the keyring come up, unlock and change).
// The host tells the page every change of the key's place as an event; the watch listens to those and
// asks once at the start, with no timer. An event is newer than the start's answer: once one came,
// that answer is dropped.

/** The host's answer: whether the key lies on disk; undefined when it could not say. */
export type AskVaultKeyOnDisk = () => Promise<boolean | undefined>;

/** Subscribes to the host's news of the key's place; answers the unsubscribe. */
export type ListenVaultKey = (handler: (onDisk: boolean) => void) => () => void;

/** Starts watching; the result stops it. A failed or missing answer changes nothing. */
export function watchVaultKey(ask: AskVaultKeyOnDisk, listen: ListenVaultKey, onChange: (onDisk: boolean) => void): () => void {
  let stopped = false;
  let heard = false;
  let known: boolean | undefined;
  const take = (onDisk: boolean) => {
    if (stopped || onDisk === known) return;
    known = onDisk;
    onChange(onDisk);
  };
  const stopListening = listen((onDisk) => {
    heard = true;
    take(onDisk);
  });
  void ask()
    .catch(() => undefined)
    .then((onDisk) => {
      if (!heard && onDisk !== undefined) take(onDisk);
    });
  return () => {
    stopped = true;
    stopListening();
  };
}
