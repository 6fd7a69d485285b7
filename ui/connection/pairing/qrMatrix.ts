// A QR Code (Model 2) encoder with fixed choices: byte mode only, UTF-8 with an ECI header only
// when a byte is 128 or more, versions 1 to 12, error-correction levels L and M, mask pattern 000.
// Tables follow ISO/IEC 18004 for exactly these versions and levels; nothing is kept between calls.
import { utf8Encode } from "../protocol/bytes";

export type QrLevel = "L" | "M";

export const QR_ERRORS = {
  empty: "QR payload is empty",
  level: "QR supports L or M",
  capacity: "QR payload exceeds version 12 capacity",
} as const;

const MAX_VERSION = 12;

/** Codewords per version (index = version; Table 1). */
const TOTAL_CODEWORDS = [0, 26, 44, 70, 100, 134, 172, 196, 242, 292, 346, 404, 466];

/** Per version: [error-correction codewords per block, blocks] at L and at M (Table 9). */
const EC_BLOCKS: Record<QrLevel, readonly (readonly [number, number])[]> = {
  L: [
    [0, 0],
    [7, 1],
    [10, 1],
    [15, 1],
    [20, 1],
    [26, 1],
    [18, 2],
    [20, 2],
    [24, 2],
    [30, 2],
    [18, 4],
    [20, 4],
    [24, 4],
  ],
  M: [
    [0, 0],
    [10, 1],
    [16, 1],
    [26, 1],
    [18, 2],
    [24, 2],
    [16, 4],
    [18, 4],
    [22, 4],
    [22, 5],
    [26, 5],
    [30, 5],
    [22, 8],
  ],
};

/** Alignment-pattern centre coordinates per version (Annex E). */
const ALIGNMENT_CENTRES: readonly (readonly number[])[] = [
  [],
  [],
  [6, 18],
  [6, 22],
  [6, 26],
  [6, 30],
  [6, 34],
  [6, 22, 38],
  [6, 24, 42],
  [6, 26, 46],
  [6, 28, 50],
  [6, 30, 54],
  [6, 32, 58],
];

/** The format information's level bits. */
const LEVEL_BITS: Record<QrLevel, number> = { L: 0b01, M: 0b00 };

const ECI_HEADER_BITS = 12;
const ECI_UTF8 = 26;
const MODE_ECI = 0b0111;
const MODE_BYTE = 0b0100;

// ---- GF(256) with x^8 + x^4 + x^3 + x^2 + 1 ----

const GF_EXP = new Uint8Array(512);
const GF_LOG = new Uint8Array(256);
{
  let value = 1;
  for (let i = 0; i < 255; i++) {
    GF_EXP[i] = value;
    GF_LOG[value] = i;
    value <<= 1;
    if (value & 0x100) value ^= 0x11d;
  }
  for (let i = 255; i < 512; i++) GF_EXP[i] = GF_EXP[i - 255] as number;
}

function gfMultiply(a: number, b: number): number {
  if (a === 0 || b === 0) return 0;
  return GF_EXP[(GF_LOG[a] as number) + (GF_LOG[b] as number)] as number;
}

/** Coefficients of the product of (x − α^i), i < degree, highest power first, the leading 1 left out. */
function generatorPolynomial(degree: number): Uint8Array {
  const poly = new Uint8Array(degree);
  poly[degree - 1] = 1;
  let root = 1;
  for (let i = 0; i < degree; i++) {
    for (let j = 0; j < degree; j++) {
      poly[j] = gfMultiply(poly[j] as number, root);
      if (j + 1 < degree) poly[j] = (poly[j] as number) ^ (poly[j + 1] as number);
    }
    root = gfMultiply(root, 2);
  }
  return poly;
}

/** The remainder of data × x^degree divided by the generator: the block's error-correction codewords. */
function reedSolomonRemainder(data: Uint8Array, generator: Uint8Array): Uint8Array {
  const degree = generator.length;
  const remainder = new Uint8Array(degree);
  for (const byte of data) {
    const factor = byte ^ (remainder[0] as number);
    remainder.copyWithin(0, 1);
    remainder[degree - 1] = 0;
    if (factor === 0) continue;
    const logFactor = GF_LOG[factor] as number;
    for (let i = 0; i < degree; i++) {
      const coef = generator[i] as number;
      if (coef !== 0) remainder[i] = (remainder[i] as number) ^ (GF_EXP[(GF_LOG[coef] as number) + logFactor] as number);
    }
  }
  return remainder;
}

// ---- data codewords ----

function dataCodewords(version: number, level: QrLevel): number {
  const [ecPerBlock, blocks] = EC_BLOCKS[level][version] as readonly [number, number];
  return (TOTAL_CODEWORDS[version] as number) - ecPerBlock * blocks;
}

function smallestVersion(byteCount: number, eci: boolean, level: QrLevel): number {
  for (let version = 1; version <= MAX_VERSION; version++) {
    const needed = (eci ? ECI_HEADER_BITS : 0) + 4 + (version <= 9 ? 8 : 16) + 8 * byteCount;
    if (needed <= dataCodewords(version, level) * 8) return version;
  }
  throw new Error(QR_ERRORS.capacity);
}

class BitWriter {
  readonly bytes: Uint8Array;
  length = 0;

  constructor(capacityBytes: number) {
    this.bytes = new Uint8Array(capacityBytes);
  }

  write(value: number, bitCount: number): void {
    for (let i = bitCount - 1; i >= 0; i--) {
      if ((value >>> i) & 1) this.bytes[this.length >>> 3] = (this.bytes[this.length >>> 3] as number) | (0x80 >>> (this.length & 7));
      this.length++;
    }
  }
}

function dataStream(payload: Uint8Array, eci: boolean, version: number, level: QrLevel): Uint8Array {
  const capacityBytes = dataCodewords(version, level);
  const bits = new BitWriter(capacityBytes);
  if (eci) {
    bits.write(MODE_ECI, 4);
    bits.write(ECI_UTF8, 8);
  }
  bits.write(MODE_BYTE, 4);
  bits.write(payload.length, version <= 9 ? 8 : 16);
  for (const byte of payload) bits.write(byte, 8);
  bits.write(0, Math.min(4, capacityBytes * 8 - bits.length));
  bits.write(0, (8 - (bits.length % 8)) % 8);
  for (let pad = 0xec, at = bits.length >>> 3; at < capacityBytes; at++, pad ^= 0xec ^ 0x11) bits.bytes[at] = pad;
  return bits.bytes;
}

/** Splits into blocks, appends each block's error correction and interleaves both parts. */
function finalSequence(data: Uint8Array, version: number, level: QrLevel): Uint8Array {
  const [ecPerBlock, blockCount] = EC_BLOCKS[level][version] as readonly [number, number];
  const total = TOTAL_CODEWORDS[version] as number;
  const shortDataLength = Math.floor(total / blockCount) - ecPerBlock;
  const longBlocks = total % blockCount;
  const generator = generatorPolynomial(ecPerBlock);
  const blocks: Uint8Array[] = [];
  const corrections: Uint8Array[] = [];
  for (let b = 0, offset = 0; b < blockCount; b++) {
    const length = shortDataLength + (b >= blockCount - longBlocks ? 1 : 0);
    const block = data.subarray(offset, offset + length);
    offset += length;
    blocks.push(block);
    corrections.push(reedSolomonRemainder(block, generator));
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (let i = 0; i <= shortDataLength; i++) {
    for (const block of blocks) if (i < block.length) out[at++] = block[i] as number;
  }
  for (let i = 0; i < ecPerBlock; i++) {
    for (const correction of corrections) out[at++] = correction[i] as number;
  }
  return out;
}

// ---- the symbol ----

class QrSymbol {
  readonly size: number;
  readonly dark: Uint8Array;
  readonly reserved: Uint8Array;

  constructor(readonly version: number) {
    this.size = version * 4 + 17;
    this.dark = new Uint8Array(this.size * this.size);
    this.reserved = new Uint8Array(this.size * this.size);
  }

  setFunction(row: number, column: number, dark: boolean): void {
    const at = row * this.size + column;
    this.dark[at] = dark ? 1 : 0;
    this.reserved[at] = 1;
  }

  drawFunctionPatterns(level: QrLevel): void {
    const { size } = this;
    for (let i = 0; i < size; i++) {
      this.setFunction(6, i, i % 2 === 0);
      this.setFunction(i, 6, i % 2 === 0);
    }
    for (const [row, column] of [
      [3, 3],
      [3, size - 4],
      [size - 4, 3],
    ] as const)
      this.drawFinder(row, column);
    const centres = ALIGNMENT_CENTRES[this.version] as readonly number[];
    const last = centres.length - 1;
    centres.forEach((row, i) =>
      centres.forEach((column, j) => {
        if ((i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)) return;
        this.drawAlignment(row, column);
      }),
    );
    this.drawFormat(level);
    if (this.version >= 7) this.drawVersion();
  }

  private drawFinder(centreRow: number, centreColumn: number): void {
    for (let dr = -4; dr <= 4; dr++) {
      for (let dc = -4; dc <= 4; dc++) {
        const row = centreRow + dr;
        const column = centreColumn + dc;
        if (row < 0 || row >= this.size || column < 0 || column >= this.size) continue;
        const distance = Math.max(Math.abs(dr), Math.abs(dc));
        this.setFunction(row, column, distance !== 2 && distance !== 4);
      }
    }
  }

  private drawAlignment(centreRow: number, centreColumn: number): void {
    for (let dr = -2; dr <= 2; dr++) {
      for (let dc = -2; dc <= 2; dc++) this.setFunction(centreRow + dr, centreColumn + dc, Math.max(Math.abs(dr), Math.abs(dc)) !== 1);
    }
  }

  /** Level bits and mask 000 with their BCH (15, 5) code, XORed with 21522, in both copies. */
  private drawFormat(level: QrLevel): void {
    const data = (LEVEL_BITS[level] << 3) | 0b000;
    let remainder = data;
    for (let i = 0; i < 10; i++) remainder = (remainder << 1) ^ ((remainder >>> 9) * 1335);
    const bits = ((data << 10) | remainder) ^ 21522;
    const bit = (i: number) => ((bits >>> i) & 1) === 1;
    const { size } = this;
    for (let i = 0; i <= 5; i++) this.setFunction(i, 8, bit(i));
    this.setFunction(7, 8, bit(6));
    this.setFunction(8, 8, bit(7));
    this.setFunction(8, 7, bit(8));
    for (let i = 9; i < 15; i++) this.setFunction(8, 14 - i, bit(i));
    for (let i = 0; i < 8; i++) this.setFunction(8, size - 1 - i, bit(i));
    for (let i = 8; i < 15; i++) this.setFunction(size - 15 + i, 8, bit(i));
    this.setFunction(size - 8, 8, true);
  }

  /** The version with its BCH (18, 6) code, in the blocks beside the top-right and bottom-left finders. */
  private drawVersion(): void {
    let remainder = this.version;
    for (let i = 0; i < 12; i++) remainder = (remainder << 1) ^ ((remainder >>> 11) * 7973);
    const bits = (this.version << 12) | remainder;
    for (let i = 0; i < 18; i++) {
      const dark = ((bits >>> i) & 1) === 1;
      const a = this.size - 11 + (i % 3);
      const b = Math.floor(i / 3);
      this.setFunction(b, a, dark);
      this.setFunction(a, b, dark);
    }
  }

  /** Column pairs from the right, timing column skipped, zigzag up and down; then mask 000. */
  placeData(codewords: Uint8Array): void {
    const { size } = this;
    const totalBits = codewords.length * 8;
    let i = 0;
    for (let right = size - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5;
      const upward = ((right + 1) & 2) === 0;
      for (let step = 0; step < size; step++) {
        const row = upward ? size - 1 - step : step;
        for (let j = 0; j < 2; j++) {
          const at = row * size + right - j;
          if (this.reserved[at]) continue;
          const bit = i < totalBits ? ((codewords[i >>> 3] as number) >>> (7 - (i & 7))) & 1 : 0;
          i++;
          this.dark[at] = bit ^ ((row + right - j) % 2 === 0 ? 1 : 0);
        }
      }
    }
  }

  rows(): boolean[][] {
    const out: boolean[][] = [];
    for (let row = 0; row < this.size; row++) {
      const line: boolean[] = new Array<boolean>(this.size);
      for (let column = 0; column < this.size; column++) line[column] = this.dark[row * this.size + column] === 1;
      out.push(line);
    }
    return out;
  }
}

/** The module matrix of the text's QR symbol, without quiet zone; true is a dark module. */
export function qrMatrix(text: string, level: string = "L"): boolean[][] {
  if (text === "") throw new Error(QR_ERRORS.empty);
  if (level !== "L" && level !== "M") throw new Error(QR_ERRORS.level);
  // The encoder writes a lone surrogate as U+FFFD (EF BF BD).
  const payload = utf8Encode(text);
  const eci = payload.some((byte) => byte >= 0x80);
  const version = smallestVersion(payload.length, eci, level);
  const symbol = new QrSymbol(version);
  symbol.drawFunctionPatterns(level);
  symbol.placeData(finalSequence(dataStream(payload, eci, version, level), version, level));
  return symbol.rows();
}
