// The devices tab's rules: which devices a filter shows and in what order, whether a revoke may go
// out, how long ago a device was seen, and the label of a platform.
import type { PairedDevice } from "../../state/agents/controllerTables";
import { shownDate } from "../../kit/labels";

/** A device as the tab reads it: any platform key has its label and icon. */
export type ShownDevice = Omit<PairedDevice, "platform"> & { platform: string };

/**
 * The devices whose name, platform key or id contains the trimmed query (any case), the current
 * device first, then the latest seen; ties keep the agent's order. The input list is left as it is.
 */
export function filterDevices<T extends ShownDevice>(devices: readonly T[], query = ""): T[] {
  const needle = query.trim().toLowerCase();
  const kept =
    needle === ""
      ? [...devices]
      : devices.filter((device) => [device.name, device.platform, device.deviceId].some((text) => text.toLowerCase().includes(needle)));
  // Array.prototype.sort is stable, so equal devices keep their order.
  return kept.sort((a, b) => Number(b.isCurrent) - Number(a.isCurrent) || b.lastSeenAt - a.lastSeenAt);
}

export const REVOKE_NEEDS_CONFIRMATION = "Требуется явное подтверждение отзыва доступа";
export const REVOKE_DEVICE_NOT_FOUND = "Устройство не найдено";

export interface RevokeDecision {
  allowed: boolean;
  needsConfirmation?: true;
  reason?: string;
  targetDevice?: ShownDevice;
}

/** A revoke goes out only for a listed device and only once the user has confirmed it. */
export function checkDeviceRevoke(devices: readonly ShownDevice[], deviceId: string, confirmed: boolean): RevokeDecision {
  const targetDevice = devices.find((device) => device.deviceId === deviceId);
  if (!targetDevice) return { allowed: false, reason: REVOKE_DEVICE_NOT_FOUND };
  if (confirmed) return { allowed: true, targetDevice };
  return { allowed: false, needsConfirmation: true, reason: REVOKE_NEEDS_CONFIRMATION, targetDevice };
}

const two = (value: number) => String(value).padStart(2, "0");

/**
 * "только что", minutes, hours or days ago, and from a week on the local calendar date; "—" for no
 * time. A time in the future is shown as its date, never as "только что".
 */
export function formatLastSeen(timeMs: number, nowMs: number = Date.now()): string {
  const date = shownDate(timeMs);
  if (date === undefined) return "—";
  if (timeMs > nowMs) return fullDate(date);
  const seconds = Math.floor((nowMs - timeMs) / 1000);
  if (seconds < 60) return "только что";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} мин назад`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} ч назад`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days} дн назад`;
  return fullDate(date);
}

function fullDate(date: Date): string {
  return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()}`;
}

/** When the device was last seen: "—" for a device the agent gave no time of (its time is 0). */
export function lastSeenLabel(device: Pick<PairedDevice, "lastSeenAt">, nowMs: number = Date.now()): string {
  return device.lastSeenAt === 0 ? "—" : formatLastSeen(device.lastSeenAt, nowMs);
}

export type PlatformIconShape = "smartphone" | "laptop" | "monitor";

const PLATFORMS: Record<string, { label: string; icon: PlatformIconShape }> = {
  ios: { label: "iOS", icon: "smartphone" },
  android: { label: "Android", icon: "smartphone" },
  macos: { label: "macOS", icon: "laptop" },
  windows: { label: "Windows", icon: "monitor" },
  linux: { label: "Linux", icon: "monitor" },
};

/** The label and icon of a platform key (compared exactly); any other key is a plain device. */
export function devicePlatform(platform: string): { label: string; icon: PlatformIconShape } {
  return (Object.hasOwn(PLATFORMS, platform) ? PLATFORMS[platform] : undefined) ?? { label: "Устройство", icon: "monitor" };
}

export function devicePlatformLabel(platform: string): string {
  return devicePlatform(platform).label;
}
