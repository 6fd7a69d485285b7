// The script-free preview document of an HTML or SVG artifact. The rewriting removes and counts
// what would run or load; the boundary itself is the frame's empty sandbox, the policy meta that
// opens every document and the page's own policy, which the frame inherits.
import { drawnElements } from "./sandboxExpansion";
import { judgeSandboxPictures } from "./sandboxPictures";
import { SANDBOX_RULES, type SandboxCounter } from "./sandboxRules";
import { asciiLower } from "./textScan";

export interface SandboxDocument {
  srcDoc: string;
  strippedScripts: number;
  strippedHandlers: number;
  strippedExternalLinks: number;
  /** True when the rewriting did not settle: the document is then shown as escaped plain text. */
  refused: boolean;
  /** How many pictures (data: addresses) were taken out: past the budget or not readable. */
  heldPictures: number;
  /** True when the document loads no picture at all, since some address in it could not be read. */
  picturesOff: boolean;
}

export const SANDBOX_CSP = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:;";

export const SANDBOX_BASE_STYLE =
  "<style>html,body{margin:0;padding:14px;background:#0d0f16;color:#f2f0ec;" +
  "font-family:-apple-system,BlinkMacSystemFont,'Inter','Segoe UI',sans-serif;box-sizing:border-box;}" +
  "svg{max-width:100%;height:auto;display:block;margin:0 auto;}img{max-width:100%;height:auto;}</style>";

/** The policy of a document that holds an address the page could not read: no picture loads. */
export const SANDBOX_CSP_NO_PICTURES = "default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; font-src data:;";

function headInsert(policy: string): string {
  return `<meta charset="utf-8" /><meta http-equiv="Content-Security-Policy" content="${policy}" />`;
}

export const SANDBOX_HEAD_INSERT = headInsert(SANDBOX_CSP);

/**
 * How many times the rules run over a text at most. A removal can join two pieces into a new tag,
 * so the rules run until the text stops changing; a text still changing after this many passes is
 * refused rather than shown half-cleaned.
 */
export const SANDBOX_MAX_PASSES = 4;

type Counts = Record<SandboxCounter, number>;

/** Runs every rule once over the text, adding the matches to the counts. */
export function applySandboxRules(text: string, counts: Counts): string {
  let current = text;
  let lower = asciiLower(text);
  for (const rule of SANDBOX_RULES) {
    const result = rule.apply(current, lower);
    counts[rule.counter] += result.count;
    if (result.text !== current) lower = asciiLower(result.text);
    current = result.text;
  }
  return current;
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (char) => `&#${char.charCodeAt(0)};`);
}

function wrapped(body: string): string {
  return `<!doctype html><html><head>${SANDBOX_HEAD_INSERT}${SANDBOX_BASE_STYLE}</head><body>${body}</body></html>`;
}

// A leading doctype (after blanks only), which must stay first to keep standards mode.
const LEADING_DOCTYPE = /^[\t\n\f\r ]*<!doctype/i;

// Whether the text opens an element of that name ("<name" as a whole word, closed by a ">").
function hasStartTag(text: string, name: string): boolean {
  const opener = new RegExp(`<${name}(?![a-z0-9_])`, "i").exec(text);
  return opener !== null && text.indexOf(">", opener.index) !== -1;
}

// Runs the rules until the text stops changing; null when it still changes after the last pass.
function settle(text: string, counts: Counts): string | null {
  let current = text;
  for (let pass = 0; pass < SANDBOX_MAX_PASSES; pass += 1) {
    const next = applySandboxRules(current, counts);
    if (next === current) return current;
    current = next;
  }
  return null;
}

function assemble(text: string, kind: "html" | "svg"): string {
  if (kind === "html" && (hasStartTag(text, "head") || hasStartTag(text, "html"))) {
    // The policy goes before any author markup: content ahead of a later <head> would load unguarded.
    const doctype = LEADING_DOCTYPE.exec(text);
    const doctypeEnd = doctype === null ? -1 : text.indexOf(">", doctype[0].length);
    const at = doctypeEnd === -1 ? 0 : doctypeEnd + 1;
    return text.slice(0, at) + SANDBOX_HEAD_INSERT + text.slice(at);
  }
  return wrapped(text);
}

function plainText(source: string): string {
  return wrapped(`<pre style="white-space:pre-wrap">${escapeHtml(source)}</pre>`);
}

export function buildSandboxDocument(text: string, kind: "html" | "svg"): SandboxDocument {
  const counts: Counts = { strippedScripts: 0, strippedHandlers: 0, strippedExternalLinks: 0 };
  const source = typeof text === "string" ? text : "";
  const rewritten = settle(source, counts);
  const pictures = rewritten === null ? null : judgeSandboxPictures(rewritten);
  // The rules run once more over the finished document: the wrapper's closing tags could complete
  // a tag the text left open at its end ("<script src=x" + "</body>").
  const srcDoc = pictures === null ? null : settle(assemble(pictures.text, kind), counts);
  if (srcDoc === null || pictures === null) return { srcDoc: plainText(source), ...counts, refused: true, heldPictures: 0, picturesOff: false };
  // That last pass may have joined text around what it removed: the finished document, policy
  // aside, is read once more, and any address new to it turns pictures off.
  const policyAt = srcDoc.indexOf(SANDBOX_HEAD_INSERT);
  if (policyAt === -1) return { srcDoc: plainText(source), ...counts, refused: true, heldPictures: 0, picturesOff: false };
  const around = srcDoc.slice(0, policyAt) + " " + srcDoc.slice(policyAt + SANDBOX_HEAD_INSERT.length);
  const again = judgeSandboxPictures(around);
  const picturesOff = pictures.picturesOff || again.picturesOff || again.refused > 0;
  const shown = picturesOff ? srcDoc.slice(0, policyAt) + headInsert(SANDBOX_CSP_NO_PICTURES) + srcDoc.slice(policyAt + SANDBOX_HEAD_INSERT.length) : srcDoc;
  return { srcDoc: shown, ...counts, refused: false, heldPictures: pictures.refused, picturesOff };
}

export interface PreviewDocument extends SandboxDocument {
  /** True when the document's references would make it draw more elements than a preview may. */
  tooManyElements: boolean;
}

/**
 * The sandbox document as the preview shows it: one whose references draw more elements than the
 * bound is refused and shown as its text. The count parses the document, so it needs a DOM.
 */
export function buildPreviewDocument(text: string, kind: "html" | "svg"): PreviewDocument {
  const document = buildSandboxDocument(text, kind);
  if (document.refused || drawnElements(document.srcDoc) !== Infinity) return { ...document, tooManyElements: false };
  return { ...document, srcDoc: plainText(typeof text === "string" ? text : ""), refused: true, tooManyElements: true };
}
