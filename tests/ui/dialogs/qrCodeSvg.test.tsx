// @vitest-environment jsdom
// The QR drawing: the box shown instead for a blank value or an encoder failure, and the path's runs
// read back module by module to exactly the encoder's matrix.
import { afterEach, describe, expect, it } from "vitest";
import { qrMatrix } from "../../../ui/connection/pairing/qrMatrix";
import { QrCodeSvg } from "../../../ui/dialogs/QrCodeSvg";
import { formatCountdown, formatTicketInput } from "../../../ui/dialogs/pairing/pairingFormat";
import { $, mount, type Mounted } from "../workspace/domHarness";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

/** Reads the path's "M x y h n v 1 h -n z" rectangles back into a matrix of the given size. */
function readBack(d: string, size: number, quietZone: number): boolean[][] {
  const matrix = Array.from({ length: size }, () => Array<boolean>(size).fill(false));
  for (const [, x, y, run, back] of d.matchAll(/M(\d+) (\d+)h(\d+)v1h-(\d+)z/g)) {
    expect(back).toBe(run);
    for (let i = 0; i < Number(run); i += 1) {
      const row = matrix[Number(y) - quietZone]!;
      expect(row[Number(x) - quietZone + i]).toBe(false);
      row[Number(x) - quietZone + i] = true;
    }
  }
  return matrix;
}

describe("QrCodeSvg", () => {
  it("draws exactly the matrix's dark modules, shifted by the quiet zone", () => {
    for (const [value, level, quietZone] of [
      ["orv://desk-login?v=1&room=desk-x", "L", 4],
      ["Привет, QR", "M", 2],
    ] as const) {
      mounted = mount(<QrCodeSvg value={value} level={level} quietZone={quietZone} size={228} ariaLabel="код" />);
      const matrix = qrMatrix(value, level);
      const svg = $(mounted.container, "svg");
      const view = matrix.length + 2 * quietZone;
      expect([svg.getAttribute("role"), svg.getAttribute("aria-label"), svg.getAttribute("width"), svg.getAttribute("viewBox")]).toEqual([
        "img",
        "код",
        "228",
        `0 0 ${view} ${view}`,
      ]);
      expect(readBack($(mounted.container, "path").getAttribute("d")!, matrix.length, quietZone)).toEqual(matrix);
      mounted.unmount();
    }
    mounted = undefined;
  });

  it("shows a box with the reason for a blank value and for an encoder failure", () => {
    for (const [value, reason] of [
      ["   ", "Пустые данные для QR-кода"],
      ["x".repeat(2000), "QR payload exceeds version 12 capacity"],
    ]) {
      mounted = mount(<QrCodeSvg value={value!} size={100} />);
      const box = $(mounted.container, '[role="img"]');
      expect(box.tagName).toBe("DIV");
      expect(box.textContent).toBe(reason);
      expect(box.style.width).toBe("100px");
      mounted.unmount();
    }
    mounted = undefined;
  });
});

describe("pairing formats", () => {
  it("formats the transfer code and the countdown", () => {
    const codes: [string, string][] = [
      ["abcd", "ABCD"],
      ["abcd2", "ABCD-2"],
      ["ab-cd-23-45-67", "ABCD-2345"],
      ["i1lo0", ""],
      ["абв xyz", "XYZ"],
    ];
    for (const [typed, shown] of codes) expect(formatTicketInput(typed), typed).toBe(shown);
    const times: [number, string][] = [
      [120_000, "2:00"],
      [119_999, "2:00"],
      [61_000, "1:01"],
      [1, "0:01"],
      [0, "0:00"],
      [-5, "0:00"],
    ];
    for (const [ms, shown] of times) expect(formatCountdown(ms), String(ms)).toBe(shown);
  });
});
