// The fake agent's paired-device list: "devices_list" is answered with the devices the test sets
// plus the asking device (marked current), and "device_revoke" with "device_revoked", after which
// the device is left out of every later list. State is the agent's, shared by all of its sessions.
import type { Frame } from "./agentSession";

export interface ListedDevice {
  device_id: string;
  name?: string;
  /** Seconds since 1970 UTC. */
  last_seen?: number;
  paired_at?: number;
}

export class AgentDevices {
  /** Listed before the asking device, in this order. */
  others: ListedDevice[] = [];
  /** Ids revoked so far, in the order the revokes came. */
  readonly revoked: string[] = [];

  /** nameOf: the name a paired device gave, for the asking device's entry. */
  constructor(private readonly nameOf: (deviceId: string) => string | undefined = () => undefined) {}

  /** The answer to a device frame, or null when the frame is not one. */
  answer(frame: Frame, askingDeviceId: string | null): Frame | null {
    switch (frame.t) {
      case "devices_list":
        return { t: "devices_list_result", items: this.list(askingDeviceId) };
      case "device_revoke": {
        const id = String(frame.device_id ?? "");
        if (!this.revoked.includes(id)) this.revoked.push(id);
        return { t: "device_revoked", device_id: id };
      }
      default:
        return null;
    }
  }

  private list(askingDeviceId: string | null): Frame[] {
    const items: Frame[] = this.others.filter((device) => device.device_id !== askingDeviceId).map((device) => ({ ...device }));
    if (askingDeviceId !== null) {
      items.push({
        device_id: askingDeviceId,
        name: this.nameOf(askingDeviceId) ?? "",
        current: true,
        last_seen: Math.floor(Date.now() / 1000),
      });
    }
    return items.filter((item) => !this.revoked.includes(String(item.device_id)));
  }
}
