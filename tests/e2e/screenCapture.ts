// What the X display shows of a window, as xwd (x11-apps) reads it from the server: the pixels the
// page engine's compositor put on screen, tiles not yet painted included, which a WebDriver
// screenshot (the page painted anew for the snapshot) never shows.
import { execFile } from "node:child_process";
import type { Raster } from "../../scripts/assets/png";

const XWD_HEADER_FIELDS = 25;
const ZPIXMAP = 2;
const LSB_FIRST = 0;

/** Decodes a 24- or 32-bit ZPixmap xwd dump of a TrueColor window into RGBA. */
export function decodeXwd(bytes: Buffer): Raster {
  const field = (index: number) => bytes.readUInt32BE(index * 4);
  if (bytes.length < XWD_HEADER_FIELDS * 4) throw new Error("xwd: short header");
  const header = { size: field(0), format: field(2), width: field(4), height: field(5), byteOrder: field(7), bitsPerPixel: field(11), bytesPerLine: field(12) };
  const { size: headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine } = header;
  const masks = { red: field(14), green: field(15), blue: field(16) };
  const { red: redMask, green: greenMask, blue: blueMask } = masks;
  const colours = field(19);
  if (format !== ZPIXMAP || bitsPerPixel !== 32) throw new Error(`xwd: format ${format} at ${bitsPerPixel} bits per pixel is not read here`);
  const start = headerSize + colours * 12;
  if (bytes.length < start + bytesPerLine * height) throw new Error("xwd: short pixel data");
  const shift = (mask: number) => Math.clz32(0) - Math.clz32(mask) - 8;
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = start + y * bytesPerLine + x * 4;
      const pixel = byteOrder === LSB_FIRST ? bytes.readUInt32LE(at) : bytes.readUInt32BE(at);
      const out = (y * width + x) * 4;
      rgba[out] = (pixel & redMask) >>> shift(redMask);
      rgba[out + 1] = (pixel & greenMask) >>> shift(greenMask);
      rgba[out + 2] = (pixel & blueMask) >>> shift(blueMask);
      rgba[out + 3] = 255;
    }
  }
  return { width, height, rgba };
}

/** The window's pixels as they are on the display now (the raw dump, decoded later). */
export function captureWindowDump(window: string): Promise<Buffer> {
  return new Promise((resolve, reject) =>
    execFile("xwd", ["-silent", "-id", window], { encoding: "buffer", maxBuffer: 64 * 1024 * 1024, timeout: 10_000 }, (error, stdout) =>
      error ? reject(new Error(`xwd: ${error.message} (scripts/install-deps.sh installs x11-apps)`)) : resolve(stdout),
    ),
  );
}
