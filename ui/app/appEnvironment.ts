// What the main window's root runs on: the page singletons and the window's own storage, input events
// and clock. The page passes its own (`pageEnvironment`); tests pass fakes.
import type { Clock } from "../connection/platform/clock";
import type { PlatformPorts } from "../connection/platform/platformPorts";
import type { DesktopController } from "../state/desktopController";
import type { NativeBridge } from "../state/host/nativeBridge";
import type { SettingsStorage } from "../state/settings/desktopSettings";
import type { ActivitySource } from "../state/settings/inactivityLock";
import type { LauncherChannel } from "../state/launcher/launcherMessages";
import type { StoreWriteWatch } from "../state/storeWriteWatch";

export interface AppEnvironment {
  /** The window's one way to the host; outside the program, a host that is never present. */
  host: NativeBridge;
  ports: PlatformPorts;
  controller: DesktopController;
  launcherChannel: LauncherChannel;
  /** The window's synchronous storage, for the settings record. */
  settingsStorage: SettingsStorage;
  /** Tells every write of the page's store that was refused, whoever made it. */
  storeWrites: StoreWriteWatch;
  /** The window's pointer and key input, for the inactivity lock. */
  activity: ActivitySource;
  clock: Clock;
}
