// What each window's page makes once, in this order, before its root is mounted: whether the host is
// there, the platform ports (over the host inside the program, in memory in an ordinary browser), the
// window's one desktop controller over them, and the channel between the two windows.
import { systemClock } from "../connection/platform/clock";
import { DesktopController } from "../state/desktopController";
import { isNativeHost } from "../state/host/nativeBridge";
import { createPagePlatformPorts } from "../state/host/pagePorts";
import type { AppEnvironment } from "./appEnvironment";
import { pageLauncherChannel } from "./launcherChannel";

const hostPresent = isNativeHost();
const ports = createPagePlatformPorts();
export const desktopController = new DesktopController({ ports });
const launcherChannel = pageLauncherChannel();

export const pageEnvironment: AppEnvironment = {
  hostPresent,
  ports,
  controller: desktopController,
  launcherChannel,
  settingsStorage: window.localStorage,
  activity: window,
  clock: systemClock,
};
