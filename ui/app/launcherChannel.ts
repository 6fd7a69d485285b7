// The page's one channel between the main window and the quick-launcher window, opened the first time
// either root asks for it.
import { openLauncherChannel, type LauncherChannel } from "../state/launcher/launcherMessages";

/** Stands in where the platform has no broadcast channels: nothing arrives, posts go nowhere. */
const silentChannel: LauncherChannel = { post: () => undefined, subscribe: () => () => undefined };

let pageChannel: LauncherChannel | undefined;

export function pageLauncherChannel(): LauncherChannel {
  pageChannel ??= openLauncherChannel() ?? silentChannel;
  return pageChannel;
}
