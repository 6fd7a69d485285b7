// The PIN rule, the stored PIN hash and its check. Digests are checked against Node's own SHA-256 and
// PBKDF2, and one stored hash of each form is pinned so that a changed prefix or input layout (which
// would lock every user out of a PIN saved before) fails here. Hashes made here use few PBKDF2 rounds
// (FAST) so that the properties stay quick; one test holds the real count.
import { createHash, pbkdf2Sync } from "node:crypto";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  PIN_HASH_PREFIX,
  PIN_HASH_V2_PATTERN,
  PIN_HASH_V2_PREFIX,
  PIN_PBKDF2_ITERATIONS,
  bytesToHex,
  constantTimeEqual,
  hashAppLockPin,
  isStoredPinHash,
  pinDigits,
  validateAppLockPin,
  verifyAppLockPin,
} from "../../../ui/dialogs/appLockPin";

const RUNS = Number(process.env.ORV_PROPERTY_RUNS ?? 60);
const SALT = "00112233445566778899aabbccddeeff";
const STORED_1234 = `v1:${SALT}:54a9fb805f847467020294299bca713a43f246f774ebabd304faf656aaae3023`;

const FAST = 1000;
const STORED_1234_V2 = `v2:${FAST}:${SALT}:b9bfabdad477e7afbae70d844973400203830fdadfda04a4eb97d3543aff24e7`;

const nodeDigest = (salt: string, pin: string) => createHash("sha256").update(`${PIN_HASH_PREFIX}${salt}:${pin}`, "utf8").digest("hex");
const nodeV2 = (salt: string, pin: string, iterations = FAST) =>
  `v2:${iterations}:${salt}:${pbkdf2Sync(`${PIN_HASH_V2_PREFIX}${pin}`, Buffer.from(salt, "hex"), iterations, 32, "sha256").toString("hex")}`;
const pinArb = fc.string({ unit: fc.constantFrom(..."0123456789"), minLength: 4, maxLength: 12 });

describe("validateAppLockPin", () => {
  it.each([
    [undefined, "Введите PIN-код"],
    ["", "Введите PIN-код"],
    [" 1234", "PIN-код должен состоять только из цифр"],
    ["1234 ", "PIN-код должен состоять только из цифр"],
    ["12a", "PIN-код должен состоять только из цифр"],
    ["-1234", "PIN-код должен состоять только из цифр"],
    ["١٢٣٤", "PIN-код должен состоять только из цифр"],
    ["123", "Минимум 4 цифры для PIN-кода"],
    ["1234567890123", "Максимум 12 цифр для PIN-кода"],
  ])("refuses %j with %s", (pin, error) => {
    expect(validateAppLockPin(pin)).toEqual({ ok: false, error });
  });

  it.each(["0000", "0123", "123456789012"])("accepts %j", (pin) => {
    expect(validateAppLockPin(pin)).toEqual({ ok: true });
  });
});

describe("pinDigits", () => {
  it.each([
    ["12ab 34", "1234"],
    ["1 2-3\u00a04", "1234"],
    ["123456789012345", "123456789012"],
    ["abc", ""],
    ["١٢٣4", "4"],
  ])("keeps the ASCII digits of %j", (text, digits) => {
    expect(pinDigits(text)).toBe(digits);
  });
});

describe("hashAppLockPin", () => {
  it("makes the pinned v2 record from a given salt, as Node's PBKDF2-SHA-256 of the same input", async () => {
    expect(await hashAppLockPin("1234", SALT, undefined, FAST)).toBe(STORED_1234_V2);
    expect(STORED_1234_V2).toBe(nodeV2(SALT, "1234"));
  });

  it("spends the stated PBKDF2 rounds on a new PIN", async () => {
    const stored = await hashAppLockPin("1234", SALT);
    expect(stored).toBe(nodeV2(SALT, "1234", PIN_PBKDF2_ITERATIONS));
    expect(PIN_PBKDF2_ITERATIONS).toBe(450_000);
  });

  it("still reads the pinned v1 record, Node's SHA-256 of its input", async () => {
    expect(STORED_1234.split(":")[2]).toBe(nodeDigest(SALT, "1234"));
    expect(await verifyAppLockPin("1234", STORED_1234)).toBe(true);
    expect(await verifyAppLockPin("1235", STORED_1234)).toBe(false);
  });

  it.each([
    ["a".repeat(15), "Некорректная соль для хэширования PIN"],
    ["a".repeat(65), "Некорректная соль для хэширования PIN"],
    ["A".repeat(16), "Некорректная соль для хэширования PIN"],
    ["0123456789abcdeg", "Некорректная соль для хэширования PIN"],
  ])("refuses the salt %j", async (salt, message) => {
    await expect(hashAppLockPin("1234", salt, undefined, FAST)).rejects.toThrow(message);
  });

  it.each(["a".repeat(16), "f".repeat(64), "abc".repeat(6)])("keeps the salt %j unchanged", async (salt) => {
    const stored = await hashAppLockPin("987654", salt, undefined, FAST);
    expect(stored).toBe(nodeV2(salt, "987654"));
  });

  it("checks the PIN before the salt", async () => {
    await expect(hashAppLockPin("12", "XYZ")).rejects.toThrow("Минимум 4 цифры для PIN-кода");
    await expect(hashAppLockPin("", "")).rejects.toThrow("Введите PIN-код");
  });

  it("draws a 16-byte salt from the random source when none or an empty one is given", async () => {
    const drawn: number[] = [];
    const random = (length: number) => {
      drawn.push(length);
      return Uint8Array.from({ length }, (_, i) => i * 0x11);
    };
    expect(await hashAppLockPin("1234", "", random, FAST)).toBe(STORED_1234_V2);
    expect(drawn).toEqual([16]);
  });

  it("passes a failing random source on as it comes", async () => {
    const failure = new Error("no entropy");
    await expect(
      hashAppLockPin("1234", undefined, () => {
        throw failure;
      }),
    ).rejects.toBe(failure);
  });
});

describe("hashing and checking together", () => {
  it("every hash made here has the stored form and checks true for its own PIN only", async () => {
    await fc.assert(
      fc.asyncProperty(pinArb, pinArb, async (pin, other) => {
        const stored = await hashAppLockPin(pin, undefined, undefined, FAST);
        expect(stored).toHaveLength(105);
        expect(stored).toMatch(PIN_HASH_V2_PATTERN);
        expect(isStoredPinHash(stored)).toBe(true);
        expect(await verifyAppLockPin(pin, stored)).toBe(true);
        expect(await verifyAppLockPin(other, stored)).toBe(other === pin);
        expect(await verifyAppLockPin(`${pin} `, stored)).toBe(false);
      }),
      { numRuns: RUNS },
    );
  });

  it("two hashes of one PIN differ in salt and digest", async () => {
    await fc.assert(
      fc.asyncProperty(pinArb, async (pin) => {
        const [, , saltA, digestA] = (await hashAppLockPin(pin, undefined, undefined, FAST)).split(":");
        const [, , saltB, digestB] = (await hashAppLockPin(pin, undefined, undefined, FAST)).split(":");
        expect(saltA).not.toBe(saltB);
        expect(digestA).not.toBe(digestB);
      }),
      { numRuns: RUNS },
    );
  });

  it("ignores the stored text's outer white space, and never checks upper-case hex", async () => {
    const spaces = fc.array(fc.constantFrom(" ", "\t", "\n", "\r\n", "\u00a0", "\u2003", "\ufeff"), { maxLength: 4 }).map((parts) => parts.join(""));
    await fc.assert(
      fc.asyncProperty(pinArb, spaces, spaces, async (pin, before, after) => {
        const stored = await hashAppLockPin(pin, undefined, undefined, FAST);
        expect(await verifyAppLockPin(pin, `${before}${stored}${after}`)).toBe(true);
        expect(isStoredPinHash(`${before}${stored}${after}`)).toBe(true);
        expect(await verifyAppLockPin(pin, stored.toUpperCase().replace("V2", "v2"))).toBe(false);
        expect(await verifyAppLockPin(pin, `${before}${STORED_1234}${after}`)).toBe(pin === "1234");
      }),
      { numRuns: RUNS },
    );
  });
});

describe("verifyAppLockPin on malformed input", () => {
  const digest = nodeDigest(SALT, "1234");
  it.each([
    ["an empty PIN", "", STORED_1234, true],
    ["an absent stored text", "1234", undefined, false],
    ["an empty stored text", "1234", "", false],
    ["another version tag", "1234", `v2:${SALT}:${digest}`, false],
    ["a salt of 15 characters", "1234", `v1:${SALT.slice(0, 15)}:${digest}`, false],
    ["a salt of 65 characters", "1234", `v1:${"a".repeat(65)}:${digest}`, false],
    ["a short digest", "1234", `v1:${SALT}:${digest.slice(1)}`, false],
    ["anything extra", "1234", `${STORED_1234}:00`, false],
    ["an upper-case salt", "1234", `v1:${SALT.toUpperCase()}:${digest}`, false],
    ["the digest of another prefix", "1234", `v1:${SALT}:${createHash("sha256").update(`${SALT}:1234`).digest("hex")}`, true],
    ["a v2 record of another PIN", "1234", nodeV2(SALT, "4321"), true],
    ["a v2 record without its count", "1234", `v2:${SALT}:${nodeV2(SALT, "1234").split(":")[3]}`, false],
    ["a v2 record of zero rounds", "1234", `v2:0:${SALT}:${digest}`, false],
    ["a v2 count with a leading zero", "1234", nodeV2(SALT, "1234").replace(`v2:${FAST}:`, `v2:0${FAST}:`), false],
    ["a v2 count beyond the most a record may ask", "1234", `v2:20000001:${SALT}:${digest}`, false],
    ["the v2 digest under a v1 tag", "1234", `v1:${SALT}:${nodeV2(SALT, "1234").split(":")[3]}`, true],
    ["another version tag", "1234", `v3:${FAST}:${SALT}:${digest}`, false],
  ])("answers false for %s", async (_case, pin, stored, storedForm) => {
    expect(await verifyAppLockPin(pin, stored)).toBe(false);
    expect(isStoredPinHash(stored)).toBe(storedForm);
  });
});

describe("constantTimeEqual and bytesToHex", () => {
  it.each([
    ["", "", true],
    ["abc", "abc", true],
    ["abc", "abd", false],
    ["abc", "abcd", false],
    ["abcd", "abc", false],
    ["\u0100", "\u0000", false],
  ])("%j vs %j is %s", (a, b, equal) => {
    expect(constantTimeEqual(a, b)).toBe(equal);
  });

  it("writes two lower-case digits per byte, leading zeros kept", () => {
    expect(bytesToHex(Uint8Array.from([0, 1, 15, 16, 171, 255]))).toBe("00010f10abff");
  });
});
