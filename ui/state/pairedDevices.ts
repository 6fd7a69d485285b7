// The devices paired with an agent, as the agent's "devices_list_result" lists them. The frame is
// not checked where it enters, so its items are read here, one field at a time.

export interface PairedDevice {
  deviceId: string;
  /** As the agent sent it; the empty text when it sent none. */
  name: string;
  /** The device this application runs on. */
  isCurrent: boolean;
  /** The agent names no platform, so every device reads "unknown". */
  platform: string;
  /** Milliseconds since 1970 UTC; 0 when the agent gave none. */
  lastSeenAt: number;
  pairedAt: number;
}

function isItem(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

function secondsToMs(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value * 1000 : 0;
}

/**
 * The devices of one list frame, in the frame's order. Items without a text id are left out: a row
 * without one could be neither told apart nor revoked.
 */
export function pairedDevicesFromList(items: unknown): PairedDevice[] {
  if (!Array.isArray(items)) return [];
  return items.filter(isItem).flatMap((item) =>
    typeof item.device_id === "string"
      ? [{
          deviceId: item.device_id,
          name: typeof item.name === "string" ? item.name : "",
          isCurrent: Boolean(item.current),
          platform: "unknown",
          lastSeenAt: secondsToMs(item.last_seen),
          pairedAt: secondsToMs(item.paired_at),
        }]
      : [],
  );
}
