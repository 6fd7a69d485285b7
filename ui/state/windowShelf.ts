// The window's session storage as the page keeps small things in it that must outlive the page but
// not the program: a page loaded again after its process ended reads them back, a new start begins
// without them. Storage that is missing or refuses a read or write keeps nothing, and says nothing.

export type WindowShelf = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The window's session storage, or undefined where the page may not use it. */
export function windowShelf(): WindowShelf | undefined {
  try {
    return globalThis.sessionStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** The JSON value kept under `key`; undefined when there is none, the read is refused or the text is not JSON. */
export function readShelved(shelf: WindowShelf | undefined, key: string): unknown {
  let text: string | null = null;
  try {
    text = shelf?.getItem(key) ?? null;
  } catch {
    return undefined;
  }
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Keeps `text` under `key`, or removes the key for null; a full or refused storage keeps nothing. */
export function shelve(shelf: WindowShelf | undefined, key: string, text: string | null): void {
  try {
    if (text === null) shelf?.removeItem(key);
    else shelf?.setItem(key, text);
  } catch {
    // what was kept stays in the window only
  }
}
