import { describe, expect, it } from "vitest";
import { buildSandboxDocument, SANDBOX_BASE_STYLE, SANDBOX_CSP, SANDBOX_HEAD_INSERT } from "../../../ui/workspace/text/sandboxDocument";
import { HOSTILE_EXPECTED, loadHostileCorpus } from "../../support/hostileCorpus";
import { base64Of, pngHeader } from "../../support/pictureHeaders";

const counts = (text: string, kind: "html" | "svg" = "html") => {
  const document = buildSandboxDocument(text, kind);
  return [document.strippedScripts, document.strippedHandlers, document.strippedExternalLinks];
};
const body = (text: string): string => {
  const { srcDoc } = buildSandboxDocument(text, "html");
  return srcDoc.slice(srcDoc.indexOf("<body>") + 6, srcDoc.lastIndexOf("</body>"));
};
// a picture whose size reads within the budget: a data address the preview keeps
const smallPicture = `data:image/png;base64,${base64Of(pngHeader(2, 2))}`;
const wrappedPrefix = `<!doctype html><html><head>${SANDBOX_HEAD_INSERT}${SANDBOX_BASE_STYLE}</head><body>`;

describe("buildSandboxDocument: the rules", () => {
  it("removes scripts and handlers, blocks script links and empties outside images", () => {
    const text = '<p onclick="go()">Hi <a href="javascript:alert(1)">x</a></p><script>alert(1)</script><script src="x.js"/>';
    expect(body(text)).toBe('<p>Hi <a href="about:blank#blocked">x</a></p>');
    expect(counts(text)).toEqual([2, 2, 0]);
    expect(body('<img src="https://e.test/a.png">')).toBe('<img src="">');
    expect(counts('<img src="https://e.test/a.png">')).toEqual([0, 0, 1]);
  });

  it.each([
    ["outside tags", "if one = two", "if", [0, 1, 0]],
    ["an @import of a url() counts twice", "<style>@import url(//e.test/a.css);</style>", "<style></style>", [0, 0, 2]],
    ["elements of frames through their closing tag", "a<IFRAME src=x>fallback</iframe >b<object>x</object>c", "abc", [0, 0, 2]],
    ["leftover frame and script tags", "<embed src=x><base href=x><script defer>x", "x", [1, 0, 2]],
    ["refresh metas only", '<meta http-equiv = "Refresh" content="0"><meta name="x"><meta http-equiv=refresh>', '<meta name="x">', [0, 0, 2]],
    ["link tags", "<link rel=icon><LINK/>", "", [0, 0, 2]],
    ["a handler after a slash or glued to a quote keeps that character", "<svg/onload=x><img src=\"a\"onerror='y'>", '<svg/><img src="a">', [0, 2, 0]],
    ["a script address in bare form", "<a href=javascript:x>", '<a href="about:blank#blocked">', [0, 1, 0]],
    ["a data html address with blanks", "<a href=' data : text/html,x'>", "<a href='about:blank#blocked'>", [0, 1, 0]],
    [
      "external addresses in every address attribute",
      '<a href="//e" ping=http://e><form action="https://e"></form><table background=ftp://e>',
      '<a href="about:blank#blocked" ping=""><form action="about:blank#blocked"></form><table background="">',
      [0, 0, 4],
    ],
    [
      "address references and backslashes",
      '<img src="&#x68;ttp://e"><img src="\\\\e/x"><image xlink:href=" //e"/>',
      '<img src=""><img src=""><image xlink:href="about:blank#blocked"/>',
      [0, 0, 3],
    ],
    [
      "local and data addresses stay",
      `<a href="#top"><img src="${smallPicture}"><img src="a/b.png">`,
      `<a href="#top"><img src="${smallPicture}"><img src="a/b.png">`,
      [0, 0, 0],
    ],
    ["style addresses, escaped and with blanks", "<i style=\"background:u\\72l( 'HTTP://e')\">x</i>", '<i style="background:none">x</i>', [0, 0, 1]],
    ["image-set with a string", "<i style=\"b:-webkit-image-set('//e/a.png' 1x, 'b.png' 2x)\">", '<i style="b:none">', [0, 0, 1]],
    ["style addresses spelled with character references", '<i style="b:&#117;rl(&quot;http://e&quot;)">', '<i style="b:none">', [0, 0, 1]],
    ["a clean url() stays", "<i style=\"b:url('a.png')\">", "<i style=\"b:url('a.png')\">", [0, 0, 0]],
    [
      "a link to the blank page, written by the rules, is kept and not counted again",
      '<a href="about:blank#blocked">x</a>',
      '<a href="about:blank#blocked">x</a>',
      [0, 0, 0],
    ],
    ["an escaped @import without a semicolon", "<style>@\\69mport 'http://e/a.css'</style>", "<style></style>", [0, 0, 1]],
  ])("%s", (_name, text, expectedBody, expectedCounts) => {
    expect(body(text)).toBe(expectedBody);
    expect(counts(text)).toEqual(expectedCounts);
  });
});

describe("buildSandboxDocument: the document", () => {
  it("holds the policy", () => {
    expect(SANDBOX_CSP).toBe("default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:;");
    expect(SANDBOX_HEAD_INSERT).toContain(`content="${SANDBOX_CSP}"`);
  });

  it.each<[string, string, "html" | "svg", string]>([
    ["an html fragment is wrapped with the base style", "<p>x</p>", "html", `${wrappedPrefix}<p>x</p></body></html>`],
    ["every svg is wrapped", "<html><svg/></html>", "svg", `${wrappedPrefix}<html><svg/></html></body></html>`],
    ["a <header> is no head tag", "<header>x</header>", "html", `${wrappedPrefix}<header>x</header></body></html>`],
    ["the empty text", "", "html", `${wrappedPrefix}</body></html>`],
    ["a document gets the policy before any author text", "<p>early</p><HEAD>", "html", `${SANDBOX_HEAD_INSERT}<p>early</p><HEAD>`],
    ["after a leading doctype", "\n<!DOCTYPE html><html><body>x", "html", `\n<!DOCTYPE html>${SANDBOX_HEAD_INSERT}<html><body>x`],
    ["a doctype after other text stays in place", "x<!doctype html><html>", "html", `${SANDBOX_HEAD_INSERT}x<!doctype html><html>`],
  ])("%s", (_name, text, kind, srcDoc) => {
    expect(buildSandboxDocument(text, kind).srcDoc).toBe(srcDoc);
  });

  it("runs the rules again until nothing changes and counts every pass", () => {
    const split = "<scr<script>x</script>ipt>alert(1)</script>";
    expect(body(split)).toBe("alert(1)</script>");
    expect(counts(split)).toEqual([2, 0, 0]);
    // A later rule's removal joins a tag that an earlier rule catches on the next pass.
    expect(body("<scr onx='1'ipt>alert(1)</script>")).toBe("");
    expect(counts("<scr onx='1'ipt>alert(1)</script>")).toEqual([1, 1, 0]);
    expect(body('<img s@import x;rc="http://e/a.png">')).toBe('<img src="">');
    expect(counts('<img s@import x;rc="http://e/a.png">')).toEqual([0, 0, 2]);
  });

  it("refuses a text still changing after the last pass and shows it escaped", () => {
    const text = "<scr<scr<scr<scr<script>ipt>ipt>ipt>ipt>alert(1)";
    const document = buildSandboxDocument(text, "html");
    expect(document.refused).toBe(true);
    expect(document.strippedScripts).toBe(4);
    expect(document.srcDoc).toContain("&#60;scr&#60;scr&#60;scr&#60;scr&#60;script&#62;ipt&#62;");
    expect(document.srcDoc.startsWith(wrappedPrefix)).toBe(true);
    expect(buildSandboxDocument("<scr<scr<script>ipt>ipt>", "html").refused).toBe(false);
  });

  it("never fails on a text that is not a text", () => {
    expect(buildSandboxDocument(undefined as unknown as string, "html").srcDoc).toBe(`${wrappedPrefix}</body></html>`);
  });
});

describe("the hostile corpus", () => {
  const corpus = loadHostileCorpus("127.0.0.1:9");

  it("has an expectation for every document", () => {
    expect(corpus.map((entry) => entry.file)).toEqual(Object.keys(HOSTILE_EXPECTED).sort());
  });

  it.each(corpus.map((entry) => [entry.file, entry] as const))("%s", (_file, entry) => {
    const document = buildSandboxDocument(entry.text, entry.kind);
    expect([document.strippedScripts, document.strippedHandlers, document.strippedExternalLinks, document.refused]).toEqual(HOSTILE_EXPECTED[entry.file]);
    if (!document.refused) {
      expect(document.srcDoc).not.toContain("127.0.0.1:9");
      expect(document.srcDoc).not.toMatch(/<script|javascript:|\son[a-z]+\s*=/i);
    }
  });
});
