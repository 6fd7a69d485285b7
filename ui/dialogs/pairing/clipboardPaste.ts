// Reading the clipboard for the link tab's paste button; every outcome is a text or an error text.

export type PasteResult = { text: string } | { error: string };

interface ClipboardReader {
  readText?: () => Promise<string>;
}

export const PASTE_ERRORS = {
  unavailable: "Буфер обмена недоступен в этом окружении — вставьте текст через Cmd/Ctrl+V.",
  empty: "Буфер обмена пуст.",
  refused: "Нет доступа к буферу обмена — вставьте текст вручную через Cmd/Ctrl+V.",
} as const;

export async function readClipboardText(clipboard: ClipboardReader | undefined = globalThis.navigator?.clipboard): Promise<PasteResult> {
  if (typeof clipboard?.readText !== "function") return { error: PASTE_ERRORS.unavailable };
  try {
    const text = await clipboard.readText();
    if (typeof text !== "string" || text.trim() === "") return { error: PASTE_ERRORS.empty };
    return { text: text.trim() };
  } catch {
    return { error: PASTE_ERRORS.refused };
  }
}
