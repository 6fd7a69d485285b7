// The main window's side of the quick-launcher channel: it announces the agent list (empty while the
// window is locked) and sends the launcher's requests. A side is bound to one lock state and one agent
// list and is restarted when either changes; a request already taken keeps answering on the channel
// after its side stopped, so a restart never loses an answer.
import type { Clock, TimerHandle } from "../../connection/platform/clock";
import { failureText } from "../failureText";
import type { LauncherChannel, QuickLauncherRequest } from "./launcherMessages";
import type { AgentSummary } from "../viewRecords";

/** How often a running send tells the launcher it is still under way. */
export const LAUNCHER_RECEIPT_INTERVAL_MS = 10_000;
export const LOCKED_ERROR = "Приложение заблокировано";
export const FILE_UNAVAILABLE_ERROR = "Файл недоступен";

export interface LauncherMainDeps {
  channel: LauncherChannel;
  clock: Clock;
  locked: boolean;
  /** The agents of a fresh snapshot. */
  agents(): AgentSummary[];
  /** Resolves once the message is on its way to the agent. */
  send(request: QuickLauncherRequest): Promise<unknown>;
}

// The host writes its screen captures as ".tmp", six letters or digits and ".png" in a temp folder.
const CAPTURE_FILE_NAME = /^\.tmp[A-Za-z0-9]{6}\.png$/;

/** True for a path the host's screen capture could have written; the launcher sends no other. */
export function isCaptureFilePath(path: string): boolean {
  if (!path.startsWith("/") || path.includes("..") || path.includes("\0")) return false;
  return CAPTURE_FILE_NAME.test(path.slice(path.lastIndexOf("/") + 1));
}

/** Starts listening and announces once; answers the stop. */
export function startLauncherMainSide(deps: LauncherMainDeps): () => void {
  const { channel, clock } = deps;
  const announce = () => channel.post({ type: "agents", agents: deps.locked ? [] : deps.agents() });

  const handleSend = async (req: string, payload: QuickLauncherRequest) => {
    let receipts: TimerHandle = null;
    try {
      if (deps.locked) throw new Error(LOCKED_ERROR);
      const paths = payload.attachments.flatMap((each) => (each.localPath === undefined ? [] : [each.localPath]));
      if (!paths.every(isCaptureFilePath)) throw new Error(FILE_UNAVAILABLE_ERROR);
      channel.post({ req, accepted: true });
      receipts = clock.setInterval(() => channel.post({ req, accepted: true }), LAUNCHER_RECEIPT_INTERVAL_MS);
      await deps.send(payload);
      channel.post({ req });
    } catch (error) {
      channel.post({ req, error: failureText(error) });
    } finally {
      clock.clearInterval(receipts);
    }
  };

  const unsubscribe = channel.subscribe((message) => {
    if (!("type" in message)) return;
    if (message.type === "list") announce();
    else if (message.type === "send") void handleSend(message.req, message.payload);
  });
  announce();
  return unsubscribe;
}
