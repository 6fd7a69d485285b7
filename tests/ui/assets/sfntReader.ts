// A small TrueType reader for the font tests: the name table's English (Windows) names and the
// OS/2 weight class.
export interface FontNames {
  family?: string;
  subfamily?: string;
  version?: string;
  typographicFamily?: string;
  typographicSubfamily?: string;
  weightClass: number;
}

function tables(bytes: Buffer): Map<string, { offset: number; length: number }> {
  const count = bytes.readUInt16BE(4);
  const found = new Map<string, { offset: number; length: number }>();
  for (let i = 0; i < count; i++) {
    const at = 12 + i * 16;
    found.set(bytes.toString("latin1", at, at + 4), { offset: bytes.readUInt32BE(at + 8), length: bytes.readUInt32BE(at + 12) });
  }
  return found;
}

function utf16be(bytes: Buffer): string {
  const swapped = Buffer.from(bytes);
  swapped.swap16();
  return swapped.toString("utf16le");
}

export function readFontNames(bytes: Buffer): FontNames {
  const tag = bytes.readUInt32BE(0);
  if (tag !== 0x00010000 && tag !== 0x74727565) throw new Error("not a TrueType font");
  const directory = tables(bytes);
  const name = directory.get("name");
  const os2 = directory.get("OS/2");
  if (!name || !os2) throw new Error("font without name or OS/2 table");
  const count = bytes.readUInt16BE(name.offset + 2);
  const strings = name.offset + bytes.readUInt16BE(name.offset + 4);
  const byId = new Map<number, string>();
  for (let i = 0; i < count; i++) {
    const at = name.offset + 6 + i * 12;
    const [platform, encoding, language, id, length, offset] = [0, 2, 4, 6, 8, 10].map((d) => bytes.readUInt16BE(at + d)) as [
      number,
      number,
      number,
      number,
      number,
      number,
    ];
    if (platform === 3 && encoding === 1 && language === 0x409) byId.set(id, utf16be(bytes.subarray(strings + offset, strings + offset + length)));
  }
  return {
    family: byId.get(1),
    subfamily: byId.get(2),
    version: byId.get(5),
    typographicFamily: byId.get(16),
    typographicSubfamily: byId.get(17),
    weightClass: bytes.readUInt16BE(os2.offset + 4),
  };
}
