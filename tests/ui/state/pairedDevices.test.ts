import { describe, expect, it } from "vitest";
import { pairedDevicesFromList, type PairedDevice } from "../../../ui/state/pairedDevices";

describe("paired devices from a list frame", () => {
  it("reads each item's fields, seconds into milliseconds, in the frame's order", () => {
    expect(pairedDevicesFromList([
      { device_id: "b", name: "Телефон", last_seen: 1_700_000_000, paired_at: 1_600_000_000.5 },
      { device_id: "a", name: "Этот", current: true },
    ])).toEqual([
      { deviceId: "b", name: "Телефон", isCurrent: false, platform: "unknown", lastSeenAt: 1_700_000_000_000, pairedAt: 1_600_000_000_500 },
      { deviceId: "a", name: "Этот", isCurrent: true, platform: "unknown", lastSeenAt: 0, pairedAt: 0 },
    ]);
  });

  it.each<[string, unknown, string[]]>([
    ["an item without an id", [{ name: "x" }, { device_id: "ok" }], ["ok"]],
    ["a numeric id", [{ device_id: 7 }, { device_id: "ok" }], ["ok"]],
    ["items that are no objects", [null, "d", 3, { device_id: "ok" }], ["ok"]],
    ["no list at all", { device_id: "x" }, []],
    ["a missing list", undefined, []],
  ])("leaves out %s", (_name, items, ids) => {
    expect(pairedDevicesFromList(items).map((d) => d.deviceId)).toEqual(ids);
  });

  it.each<[string, Record<string, unknown>, { name: string; lastSeenAt: number }]>([
    ["no name", { device_id: "x" }, { name: "", lastSeenAt: 0 }],
    ["a name that is no text", { device_id: "x", name: 5 }, { name: "", lastSeenAt: 0 }],
    ["a last-seen time that is no number", { device_id: "x", name: "n", last_seen: "1700000000" }, { name: "n", lastSeenAt: 0 }],
  ])("reads %s as empty", (_name, item, expected) => {
    const read = pairedDevicesFromList([item])[0] as PairedDevice;
    expect({ name: read.name, lastSeenAt: read.lastSeenAt }).toEqual(expected);
  });
});
