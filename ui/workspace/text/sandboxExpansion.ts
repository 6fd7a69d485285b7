// How many elements a preview document draws once its references are followed. An SVG <use> draws
// a copy of what it names, and a copy may hold more <use> elements: a text of a kilobyte can make
// the engine build millions of elements. Patterns, markers, masks, clip paths, filters and
// gradients named by url(#id) or by an href are drawn again wherever they are used. The document is
// parsed the way the frame parses it (inert: nothing runs or loads), and each element counts as
// itself, its children and everything its references name; a style sheet's reference counts once
// for every element of the document, since its rule may match any of them. A loop of references
// counts as past every bound.

/** The most elements, copies included, that a preview document may draw. */
export const MAX_DRAWN_ELEMENTS = 20_000;

// A fragment reference in an attribute or a style: url(#id), with or without quotes.
const URL_FRAGMENT = /url\(\s*["']?\s*#([^"')\s]+)/gi;
const HREF_NAMES = new Set(["href", "xlink:href"]);

function fragmentIds(fragment: string): string[] {
  try {
    const plain = decodeURIComponent(fragment);
    return plain === fragment ? [fragment] : [fragment, plain];
  } catch {
    return [fragment];
  }
}

// Every element of the document, also those in template contents (a declarative shadow root is
// drawn although its elements are not the document's children).
function allElements(root: ParentNode): Element[] {
  const found: Element[] = [];
  for (const element of Array.from(root.querySelectorAll("*"))) {
    found.push(element);
    if (element instanceof HTMLTemplateElement) found.push(...allElements(element.content));
  }
  return found;
}

function childElements(element: Element): Element[] {
  const children = Array.from(element.children);
  return element instanceof HTMLTemplateElement ? [...children, ...Array.from(element.content.children)] : children;
}

/** The ids named by an element's attributes, once per naming. */
function namedIds(element: Element): string[] {
  const ids: string[] = [];
  for (const attribute of Array.from(element.attributes)) {
    const value = attribute.value.trim();
    if (HREF_NAMES.has(attribute.name.toLowerCase()) && value.startsWith("#")) ids.push(...fragmentIds(value.slice(1)));
    for (const match of value.matchAll(URL_FRAGMENT)) ids.push(...fragmentIds(match[1] ?? ""));
  }
  return ids;
}

/** How many elements the document draws, references followed; past `limit` it answers `Infinity`. */
export function drawnElements(documentText: string, limit = MAX_DRAWN_ELEMENTS): number {
  const parsed = new DOMParser().parseFromString(documentText, "text/html");
  const elements = allElements(parsed);
  const byId = new Map<string, Element[]>();
  for (const element of elements) {
    const id = element.getAttribute("id");
    if (id !== null) byId.set(id, [...(byId.get(id) ?? []), element]);
  }
  const counted = new Map<Element, number>();
  const open = new Set<Element>();
  const count = (element: Element): number => {
    const known = counted.get(element);
    if (known !== undefined) return known;
    if (open.has(element)) return Infinity;
    open.add(element);
    let total = 1;
    for (const child of childElements(element)) {
      total += count(child);
      if (total > limit) break;
    }
    for (const id of namedIds(element)) {
      if (total > limit) break;
      // a repeated id may resolve to any of its elements: the dearest is counted
      total += Math.max(0, ...(byId.get(id) ?? []).map(count));
    }
    open.delete(element);
    const result = total > limit ? Infinity : total;
    counted.set(element, result);
    return result;
  };
  let total: number;
  try {
    total = count(parsed.documentElement);
  } catch {
    // nesting deeper than the call stack is refused like any other document past the bound
    return Infinity;
  }
  // a style sheet's references may apply to every element
  for (const style of elements.filter((element) => element.localName === "style")) {
    for (const match of (style.textContent ?? "").matchAll(URL_FRAGMENT)) {
      for (const id of fragmentIds(match[1] ?? "")) total += elements.length * Math.max(0, ...(byId.get(id) ?? []).map(count));
      if (total > limit) return Infinity;
    }
  }
  return total > limit ? Infinity : total;
}
