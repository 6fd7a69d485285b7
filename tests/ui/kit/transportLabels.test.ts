import { describe, expect, it } from "vitest";
import { transportLabel } from "../../../ui/kit/transportLabels";

describe("transportLabel", () => {
  it.each([
    ["lan", 12.4, "LAN 12 мс", "ok"],
    ["lan", undefined, "LAN", "ok"],
    ["relay-ru", 0, "Relay RU · 0 мс", "accent"],
    ["relay-se", undefined, "Relay SE", "caution"],
    ["relay-se", 99.5, "Relay SE · 100 мс", "caution"],
    ["offline", 12, "Оффлайн", "offline"],
    ["carrier-pigeon", undefined, "Оффлайн", "offline"],
    ["toString", 5, "Оффлайн", "offline"],
  ] as const)("%s %s ms → %s", (transport, latency, label, tone) => {
    expect(transportLabel(transport, latency)).toEqual({ label, tone });
  });

  // The quick launcher's form: " · " before the latency of every transport.
  it.each([
    ["lan", 12, "LAN · 12 мс", "ok"],
    ["lan", undefined, "LAN", "ok"],
    ["relay-ru", 0, "Relay RU · 0 мс", "accent"],
    ["relay-se", undefined, "Relay SE", "caution"],
    ["offline", undefined, "Оффлайн", "offline"],
  ] as const)("%s %s ms with the launcher's separator → %s", (transport, latency, label, tone) => {
    expect(transportLabel(transport, latency, " · ")).toEqual({ label, tone });
  });
});
