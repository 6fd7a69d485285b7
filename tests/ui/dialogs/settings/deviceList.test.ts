import { describe, expect, it } from "vitest";
import {
  checkDeviceRevoke,
  devicePlatform,
  filterDevices,
  formatLastSeen,
  lastSeenLabel,
  REVOKE_DEVICE_NOT_FOUND,
  REVOKE_NEEDS_CONFIRMATION,
  type ShownDevice,
} from "../../../../ui/dialogs/settings/deviceList";

// Fixed zone without summer time, east of Greenwich.
process.env.TZ = "Europe/Moscow";

function device(deviceId: string, fields: Partial<ShownDevice> = {}): ShownDevice {
  return { deviceId, name: deviceId, isCurrent: false, platform: "unknown", lastSeenAt: 0, pairedAt: 0, ...fields };
}

const MINUTE = 60_000;
const DEVICES: ShownDevice[] = [
  device("d-old", { name: "Старый ноутбук", lastSeenAt: 1_000 * MINUTE }),
  device("d-mac", { name: "Рабочий MacBook", platform: "macos", lastSeenAt: 5_000 * MINUTE }),
  device("d-me", { name: "Этот компьютер", isCurrent: true, lastSeenAt: 10 * MINUTE }),
  device("d-tie-1", { name: "Телефон", platform: "ios", lastSeenAt: 3_000 * MINUTE }),
  device("d-tie-2", { name: "Планшет", platform: "android", lastSeenAt: 3_000 * MINUTE }),
  device("d-phone-current", { name: "Второй текущий", isCurrent: true, lastSeenAt: 20 * MINUTE }),
];

describe("filterDevices", () => {
  it("puts current devices first, then the latest seen, keeping the agent's order on ties", () => {
    expect(filterDevices(DEVICES).map((d) => d.deviceId)).toEqual(["d-phone-current", "d-me", "d-mac", "d-tie-1", "d-tie-2", "d-old"]);
  });

  it("leaves the given list as it was", () => {
    const before = DEVICES.map((d) => d.deviceId);
    filterDevices(DEVICES, "d");
    expect(DEVICES.map((d) => d.deviceId)).toEqual(before);
  });

  it.each<[string, string, string[]]>([
    ["blanks around the query and any case", "  MAC ", ["d-mac"]],
    ["the platform key, not its label", "macos", ["d-mac"]],
    ["the label of a platform is not matched", "iOS и", []],
    ["every unknown platform", "unknown", ["d-phone-current", "d-me", "d-old"]],
    ["the visible label of unknown devices is no platform", "Устройство", []],
    ["part of an id", "tie", ["d-tie-1", "d-tie-2"]],
    ["a Cyrillic name in another case", "ТЕЛЕФОН", ["d-tie-1"]],
    ["blanks only keep everything", "   ", ["d-phone-current", "d-me", "d-mac", "d-tie-1", "d-tie-2", "d-old"]],
    ["nothing matching", "zzz", []],
  ])("%s", (_name, query, ids) => {
    expect(filterDevices(DEVICES, query).map((d) => d.deviceId)).toEqual(ids);
  });

  it("finds a device without a name by its id", () => {
    expect(filterDevices([device("x-1", { name: "" })], "x-1").map((d) => d.deviceId)).toEqual(["x-1"]);
  });
});

describe("checkDeviceRevoke", () => {
  const me = DEVICES[2] as ShownDevice;
  it.each([
    ["a listed device, confirmed", "d-me", true, { allowed: true, targetDevice: me }],
    ["a listed device, not yet confirmed", "d-me", false, { allowed: false, needsConfirmation: true, reason: REVOKE_NEEDS_CONFIRMATION, targetDevice: me }],
    ["an unknown id, confirmed", "d-gone", true, { allowed: false, reason: REVOKE_DEVICE_NOT_FOUND }],
    ["an unknown id, not confirmed", "d-gone", false, { allowed: false, reason: REVOKE_DEVICE_NOT_FOUND }],
    ["an id differing only in case", "D-ME", true, { allowed: false, reason: REVOKE_DEVICE_NOT_FOUND }],
  ])("%s", (_name, id, confirmed, expected) => {
    expect(checkDeviceRevoke(DEVICES, id, confirmed)).toEqual(expected);
  });

  it("lets the only device go", () => {
    expect(checkDeviceRevoke([me], "d-me", true).allowed).toBe(true);
  });
});

describe("formatLastSeen", () => {
  const NOW = Date.UTC(2025, 2, 20, 12, 0, 0);
  const S = 1000;
  const H = 3600 * S;
  const D = 24 * H;
  it.each<[string, number, string]>([
    ["now", 0, "только что"],
    ["59 s", 59 * S + 999, "только что"],
    ["60 s", 60 * S, "1 мин назад"],
    ["59 min 59 s", H - S, "59 мин назад"],
    ["1 h", H, "1 ч назад"],
    ["23 h 59 min 59 s", D - S, "23 ч назад"],
    ["24 h", D, "1 дн назад"],
    ["6 d 23 h 59 min 59 s", 7 * D - S, "6 дн назад"],
    ["7 d", 7 * D, "13.03.2025"],
    ["a second in the future (its date)", -S, "20.03.2025"],
    ["a time in 2243 (its date)", NOW - new Date(2243, 4, 1, 12).getTime(), "01.05.2243"],
  ])("%s ago", (_name, ago, expected) => {
    expect(formatLastSeen(NOW - ago, NOW)).toBe(expected);
  });

  it.each<[string, number, string]>([
    ["time zero in a zone east of Greenwich", 0, "01.01.1970"],
    ["a late UTC evening is the next local day", Date.UTC(2025, 2, 4, 22, 30), "05.03.2025"],
  ])("dates in the local zone: %s", (_name, time, expected) => {
    expect(formatLastSeen(time, NOW)).toBe(expected);
  });

  it.each([-Infinity, Infinity, Number.NaN, -1e16, 1e16])("gives a dash, never a NaN date, for %s, which no calendar shows", (time) => {
    expect(formatLastSeen(time, NOW)).toBe("—");
  });

  it("labels a device the agent gave no time of with a dash, and any other as its time", () => {
    expect(lastSeenLabel(device("d", { lastSeenAt: 0 }), NOW)).toBe("—");
    expect(lastSeenLabel(device("d", { lastSeenAt: NOW - 60_000 }), NOW)).toBe("1 мин назад");
  });
});

describe("platforms", () => {
  it.each([
    ["ios", "iOS", "smartphone"],
    ["android", "Android", "smartphone"],
    ["macos", "macOS", "laptop"],
    ["windows", "Windows", "monitor"],
    ["linux", "Linux", "monitor"],
    ["unknown", "Устройство", "monitor"],
    ["MacOS", "Устройство", "monitor"],
    ["toString", "Устройство", "monitor"],
  ])("%s", (platform, label, icon) => {
    expect(devicePlatform(platform)).toEqual({ label, icon });
  });
});
