// What each window's page makes once, in this order, before its root is mounted: the window's one
// way to the host, the watch over the page store's writes, the platform ports (over the host inside
// the program, in memory in an ordinary browser) and the settings storage, both writing through that
// watch, the window's one desktop controller over them, and the channel between the two windows.
// The only module of the app that holds the raw bridge: everything else takes the host from here.
import { systemClock } from "../connection/platform/clock";
import { DesktopController } from "../state/desktopController";
import { hostBridge } from "../state/host/hostBridge";
import { createNativeBridge } from "../state/host/nativeBridge";
import { createPagePlatformPorts } from "../state/host/pagePorts";
import { StoreWriteWatch } from "../state/storeWriteWatch";
import { windowShelf } from "../state/windowShelf";
import type { AppEnvironment } from "./appEnvironment";
import { pageLauncherChannel } from "./launcherChannel";

const host = createNativeBridge(hostBridge);
const storeWrites = new StoreWriteWatch();
const pageStore = storeWrites.watch(window.localStorage);
const ports = createPagePlatformPorts(hostBridge, () => pageStore);
export const desktopController = new DesktopController({ ports, shelf: windowShelf() });
const launcherChannel = pageLauncherChannel();

export const pageEnvironment: AppEnvironment = {
  host,
  ports,
  controller: desktopController,
  launcherChannel,
  settingsStorage: pageStore,
  storeWrites,
  activity: window,
  clock: systemClock,
};
