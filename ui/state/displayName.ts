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
