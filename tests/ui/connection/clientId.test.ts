import { describe, expect, it } from "vitest";
import { newClientId } from "../../../ui/connection/protocol/clientId";

describe("newClientId", () => {
  it("is client-, the time in base 36, and up to ten base-36 digits of the random fraction", () => {
    expect(newClientId(1_700_000_000_000, () => 0.5)).toBe(`client-${(1_700_000_000_000).toString(36)}-i`);
    const id = newClientId(1, () => 0.123456789);
    expect(id).toMatch(/^client-1-[0-9a-z]{1,10}$/);
    expect(id.split("-")[2]).toBe((0.123456789).toString(36).slice(2, 12));
    expect(newClientId(1, () => 0)).toBe("client-1-");
  });
});
