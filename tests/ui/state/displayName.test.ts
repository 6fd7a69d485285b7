import { describe, expect, it } from "vitest";
import { boundedBidi, displayName } from "../../../ui/state/displayName";

describe("names from agents as shown", () => {
  it.each([
    ["a right-to-left override that makes a name read backwards", "\u202Etxt.exe", "txt.exe"],
    ["embeddings, isolates and marks", "a\u202Ab\u202Cc\u2066d\u2069e\u200Ff\u200Eg\u061Ch", "abcdefgh"],
    ["zero-width characters and the byte-order mark", "re\u200Bpo\u200Crt\u200D\u2060\uFEFF.pdf", "report.pdf"],
    ["control characters and line breaks", "a\u0000b\nc\u009Fd", "abcd"],
    ["ordinary names, Cyrillic and emoji", "Отчёт 📄 (1).pdf", "Отчёт 📄 (1).pdf"],
    ["an Arabic name keeps its letters", "تقرير.pdf", "تقرير.pdf"],
    ["Hangul fillers", "invoice.pdf\u3164\u3164\u115F\u1160\uFFA0.desktop", "invoice.pdf.desktop"],
    ["tag characters, a whole tag run", "report\u{E0001}\u{E0065}\u{E006E}\u{E007F}.pdf", "report.pdf"],
    ["the braille blank", "invoice.pdf\u2800\u2800\u2800.sh", "invoice.pdf.sh"],
    ["line and paragraph separators", "a\u2028b\u2029c.txt", "abc.txt"],
    ["the combining grapheme joiner and invisible format characters", "a\u034Fb\u206Ac\u17B4d\uFFF9e", "abcde"],
    ["80 no-break spaces before the real extension become one space", `invoice.pdf${"\u00A0".repeat(80)}.desktop`, "invoice.pdf .desktop"],
    ["runs of other spaces, and blanks at either end", "\u3000 Отчёт\u2003\u2003за\u202F\u205Fмай \u00A0", "Отчёт за май"],
    ["a name of blanks alone is empty", "\u00A0\u2800\u3164 ", ""],
    ["emoji keep their variation selectors; the zero-width joiner goes", "👩\u200D💻 ✏\uFE0F.md", "👩💻 ✏\uFE0F.md"],
  ])("%s", (_case, name, shown) => {
    expect(displayName(name)).toBe(shown);
  });
});

describe("texts of several lines from agents as shown", () => {
  const RLO = "\u202E";
  const PDF = "\u202C";
  const RLI = "\u2067";
  const PDI = "\u2069";
  const RLE = "\u202B";
  it.each([
    ["an override left open is dropped", `файл ${RLO}fdp.exe — конец`, "файл fdp.exe — конец"],
    ["an override closed in the text stays", `файл ${RLO}fdp.exe${PDF} — конец`, `файл ${RLO}fdp.exe${PDF} — конец`],
    ["an isolate closed in the text stays", `a ${RLI}שלום${PDI} b`, `a ${RLI}שלום${PDI} b`],
    ["an isolate's closer closes the embeddings inside it", `${RLI}a${RLE}b${PDI}c`, `${RLI}a${RLE}b${PDI}c`],
    ["an embedding's closer cannot close an isolate", `${RLI}a${PDF}b`, "ab"],
    ["closers without openers go", `a${PDF}b${PDI}c`, "abc"],
    ["an opener closed only on the next line is dropped, and so is that closer", `a${RLO}b\nc${PDF}d`, "ab\ncd"],
    ["nested: the inner one closed, the outer left open", `${RLO}a${RLE}b${PDF}c`, `a${RLE}b${PDF}c`],
    ["Arabic and Hebrew text and the direction marks stay", "مرحبا \u200Fשלום\u200E ok", "مرحبا \u200Fשלום\u200E ok"],
    ["a text without explicit controls is the same text", "обычный текст", "обычный текст"],
  ])("%s", (_case, text, shown) => {
    expect(boundedBidi(text)).toBe(shown);
  });
});
