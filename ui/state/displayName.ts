// Names that come from agents (agent, device and file names) are shown only through `displayName`:
// characters that reorder or hide text are dropped, so "\u202Etxt.exe" cannot pass for "exe.txt".
// The screens also isolate every name from the text around it (`<bdi>`).

/**
 * Bidirectional embeddings, overrides and isolates, the direction marks, zero-width characters, the
 * word joiner and invisible operators, the byte-order mark, and control characters.
 */
const HIDDEN_OR_REORDERING = /[\u0000-\u001F\u007F-\u009F\u061C\u180E\u200B-\u200F\u202A-\u202E\u2060-\u2069\uFEFF]/g;

export function displayName(name: string): string {
  return name.replace(HIDDEN_OR_REORDERING, "");
}
