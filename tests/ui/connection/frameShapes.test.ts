import { describe, expect, it } from "vitest";
import {
  FAIL,
  amount,
  checkRecord,
  either,
  epochSeconds,
  flag,
  frameError,
  int,
  listOf,
  maybe,
  need,
  none,
  nullable,
  num,
  oneOf,
  opt,
  or,
  record,
  refine,
  rowsOf,
  str,
  text,
  type Shape,
} from "../../../ui/connection/protocol/frameShapes";

const read = <T>(shape: Shape<T>, value: unknown) => {
  const result = shape.read(value);
  return result === FAIL ? "FAIL" : result;
};

describe("frame shapes: single values", () => {
  it.each<[string, Shape<unknown>, unknown, unknown]>([
    ["a string", str, "", ""],
    ["a number is no string", str, 5, "FAIL"],
    ["a finite number", num, 1.5, 1.5],
    ["a string is no number", num, "1", "FAIL"],
    ["an integer in range", int(1, 3), 3, 3],
    ["an integer out of range", int(1, 3), 4, "FAIL"],
    ["a fraction is no integer", int(0), 1.5, "FAIL"],
    ["an unsafe integer", int(0), 2 ** 53, "FAIL"],
    ["a text of its length and pattern", text(1, 3, /^[a-z]+$/), "abc", "abc"],
    ["a text too long", text(1, 3), "abcd", "FAIL"],
    ["a text off its pattern", text(1, 3, /^[a-z]+$/), "aB", "FAIL"],
    ["one of the values", oneOf("image", "audio"), "audio", "audio"],
    ["none of the values", oneOf("image", "audio"), "video", "FAIL"],
    ["null where allowed", nullable(str), null, null],
    ["either of two", either(str, num), 2, 2],
    ["a flag is true only for true", flag, "true", false],
    ["a fallback for an unreadable value", or(str, () => ""), 7, ""],
    ["a refinement that refuses", refine(num, (n) => (n > 0 ? n : FAIL)), -1, "FAIL"],
    ["a time of today", epochSeconds, 1_700_000_000.5, 1_700_000_000.5],
    ["the epoch itself", epochSeconds, 0, 0],
    ["the last second the calendar shows", epochSeconds, 8.64e12, 8.64e12],
    ["a time past the calendar", epochSeconds, 8.64e12 + 1, "FAIL"],
    ["a time of ms sent as seconds a thousandfold", epochSeconds, 1e13, "FAIL"],
    ["an infinite time (1e999)", epochSeconds, Infinity, "FAIL"],
    ["a time before 1970", epochSeconds, -1, "FAIL"],
    ["a time that is no number", epochSeconds, NaN, "FAIL"],
    ["a time as text", epochSeconds, "1700000000", "FAIL"],
    ["an amount", amount, 1500, 1500],
    ["a negative amount", amount, -0.5, "FAIL"],
    ["an amount past the safe integers", amount, 1e308, "FAIL"],
    ["an infinite amount", amount, Infinity, "FAIL"],
  ])("%s", (_name, shape, value, expected) => {
    expect(read(shape, value)).toEqual(expected);
  });

  it.each([0, 1.5, 8.64e12, 8.64e12 + 1, 1e13, Infinity, -Infinity, -1, NaN, "5", null])(
    "a record reads the time %s as the time shape alone does, leaving out an optional one it refuses",
    (ts) => {
      const row = { ts };
      const alone = epochSeconds.read(ts);
      expect(record({ ts: opt(epochSeconds) }).read(row)).toEqual(alone === FAIL ? {} : { ts });
    },
  );
});

describe("frame shapes: lists and records", () => {
  it("keeps the readable rows of a list and refuses a list with one bad element", () => {
    expect(read(rowsOf(str), ["a", 1, "b", null])).toEqual(["a", "b"]);
    expect(read(or(rowsOf(str), none), "not a list")).toEqual([]);
    expect(read(listOf(str), ["a", "b"])).toEqual(["a", "b"]);
    expect(read(listOf(str), ["a", 1])).toBe("FAIL");
  });

  const rowMembers = { id: str, label: opt(str), error: maybe(str), ts: opt(num) };
  it.each([
    ["members read by name", record(rowMembers)],
    ["members read by their reader", record(rowMembers, (row) => [row.id, row.label, row.error, row.ts])],
  ])("%s: leaves out a lenient member of another type, refuses a strict one, keeps members it does not name", (_name, row) => {
    expect(read(row, { id: "a", label: 5, ts: "late", extra: [1] })).toEqual({ id: "a", extra: [1] });
    expect(read(row, { id: "a", error: 5 })).toBe("FAIL");
    expect(read(row, { label: "x" })).toBe("FAIL");
    expect(read(row, ["id"])).toBe("FAIL");
  });

  it("refuses a reader that misses a member or reads them out of order, where the record is made", () => {
    expect(() => record(rowMembers, (row) => [row.id, row.label, row.error])).toThrow("record: readMembers must read id, label, error, ts in that order");
    expect(() => record(rowMembers, (row) => [row.id, row.error, row.label, row.ts])).toThrow("in that order");
  });

  it("refuses with the failure of the first bad member, else the record's own", () => {
    const shape = record({ req: need(str, "Invalid correlation"), size: int(0), name: str });
    const refusal = (value: Record<string, unknown>) => {
      try {
        checkRecord(shape, value, (owner, member) => new Error(`${String(owner.t)} without ${member}`));
      } catch (error) {
        return (error as Error).message;
      }
      return "accepted";
    };
    expect(refusal({ t: "f", size: -1 })).toBe("Invalid correlation");
    expect(refusal({ t: "f", req: "r", size: -1, name: 5 })).toBe("f without size");
    expect(refusal({ t: "f", req: "r", size: 1 })).toBe("f without name");
    expect(refusal({ t: "f", req: "r", size: 1, name: "n" })).toBe("accepted");
  });

  it("refuses with an error of the failure's kind, which reads as one", () => {
    class Skipped extends Error {}
    Skipped.prototype.name = "Skipped";
    const shape = record({ id: need(str, (owner) => frameError(Skipped, `${String(owner.t)} without id`)), size: int(0) });
    const thrown = (value: Record<string, unknown>) => {
      try {
        checkRecord(shape, value, "Invalid row");
      } catch (error) {
        return error;
      }
      return undefined;
    };
    const skipped = thrown({ t: "row" });
    expect(skipped).toBeInstanceOf(Skipped);
    expect(String(skipped)).toBe("Skipped: row without id");
    const invalid = thrown({ t: "row", id: "a", size: -1 });
    expect(invalid).toBeInstanceOf(Error);
    expect(invalid).not.toBeInstanceOf(Skipped);
    expect(String(invalid)).toBe("Error: Invalid row");
  });
});
