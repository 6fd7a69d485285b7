// Names that come from agents (agent, device and file names) are shown only through `displayName`:
// characters that reorder or hide text are dropped, so "\u202Etxt.exe" cannot pass for "exe.txt",
// and a run of blanks becomes one space, so padding cannot push a name's real end out of view. The
// screens also isolate every name from the text around it (`<bdi>`) and keep a file's extension in
// view when its name is cut (`FileNameLabel`); the save dialog proposes the same cleaned name.

/**
 * Bidirectional embeddings, overrides and isolates, the direction marks, zero-width characters, the
 * combining grapheme joiner, the word joiner, invisible operators and deprecated format characters,
 * the byte-order mark, control characters, the line and paragraph separators, characters drawn as
 * nothing (the Hangul fillers, the braille blank, the Khmer inherent vowels, interlinear annotation
 * marks) and the tag characters.
 */
const HIDDEN_OR_REORDERING =
  /[\u0000-\u001F\u007F-\u009F\u034F\u061C\u115F\u1160\u17B4\u17B5\u180E\u200B-\u200F\u2028-\u202E\u2060-\u206F\u2800\u3164\uFEFF\uFFA0\uFFF9-\uFFFB\u{E0000}-\u{E007F}]/gu;

/** Runs of white space of any kind (no-break, ideographic, the typographic spaces). */
const BLANKS = /\s+/gu;

export function displayName(name: string): string {
  return name.replace(HIDDEN_OR_REORDERING, "").replace(BLANKS, " ").trim();
}

/** Openers of an explicit embedding or override (LRE, RLE, LRO, RLO) and of an isolate (LRI, RLI, FSI). */
const EMBEDDING_OPENERS = "\u202A\u202B\u202D\u202E";
const ISOLATE_OPENERS = "\u2066\u2067\u2068";
const POP_EMBEDDING = "\u202C";
const POP_ISOLATE = "\u2069";
/** What ends a paragraph for the bidirectional algorithm, and every explicit level with it. */
const PARAGRAPH_ENDS = "\n\r\u001C\u001D\u001E\u0085\u2029";
const EXPLICIT_BIDI = /[\u202A-\u202E\u2066-\u2069]/u;

/**
 * Text of several lines from an agent (a message's runs, a card's question, a command), drawn as
 * sent but kept from reordering anything beyond itself: an embedding, override or isolate the text
 * closes stays, one it leaves open (which would reorder everything after it up to the paragraph's
 * end, so "\u202Efdp.exe — конец" would read "ценок — exe.pdf") is dropped, and so is a closer
 * without its opener. Direction marks and the right-to-left letters themselves stay, so Arabic or
 * Hebrew text shows as written.
 */
export function boundedBidi(text: string): string {
  if (!EXPLICIT_BIDI.test(text)) return text;
  const open: { at: number; isolate: boolean }[] = [];
  const dropped = new Set<number>();
  const dropOpen = () => {
    for (const each of open) dropped.add(each.at);
    open.length = 0;
  };
  for (let at = 0; at < text.length; at++) {
    const c = text.charAt(at);
    if (EMBEDDING_OPENERS.includes(c)) open.push({ at, isolate: false });
    else if (ISOLATE_OPENERS.includes(c)) open.push({ at, isolate: true });
    else if (c === POP_EMBEDDING) {
      if (open.length > 0 && !open[open.length - 1]!.isolate) open.pop();
      else dropped.add(at);
    } else if (c === POP_ISOLATE) {
      // an isolate's closer also closes the embeddings opened inside it
      let isolate = open.length - 1;
      while (isolate >= 0 && !open[isolate]!.isolate) isolate--;
      if (isolate < 0) dropped.add(at);
      else open.length = isolate;
    } else if (PARAGRAPH_ENDS.includes(c)) dropOpen();
  }
  dropOpen();
  if (dropped.size === 0) return text;
  let kept = "";
  for (let at = 0; at < text.length; at++) if (!dropped.has(at)) kept += text.charAt(at);
  return kept;
}
