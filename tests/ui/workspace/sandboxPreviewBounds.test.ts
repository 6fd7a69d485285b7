// @vitest-environment jsdom
// What a preview document may cost the page: its data: pictures against the budget of decoded
// pixels, its references against the bound of drawn elements, and the banner's notes.
import { describe, expect, it } from "vitest";
import { buildPreviewDocument, buildSandboxDocument, SANDBOX_CSP, SANDBOX_CSP_NO_PICTURES } from "../../../ui/workspace/text/sandboxDocument";
import { drawnElements, MAX_DRAWN_ELEMENTS } from "../../../ui/workspace/text/sandboxExpansion";
import { judgeSandboxPictures } from "../../../ui/workspace/text/sandboxPictures";
import { sandboxNotes } from "../../../ui/workspace/inspector/inspectorTexts";
import { base64Of, gifHeader, pngHeader } from "../../support/pictureHeaders";

const small = `data:image/png;base64,${base64Of(pngHeader(100, 100))}`;
const huge = `data:image/png;base64,${base64Of(pngHeader(16000, 16000))}`;
// A quarter of the budget each: four fit, the fifth does not.
const quarter = `data:image/gif;base64,${base64Of(gifHeader(2048, 2048))}`;
const svgPicture = "data:image/svg+xml;base64," + Buffer.from("<svg xmlns='http://www.w3.org/2000/svg' width='9'/>").toString("base64");
const font = `data:font/woff2;base64,${Buffer.from("wOF2\0\0\0\0").toString("base64")}`;

describe("the pictures of a preview document", () => {
  it.each([
    ["a small picture in an img", `<img src="${small}">`, 1, 0, false],
    ["a small picture in a CSS background", `<div style="background:url(${small})"></div>`, 1, 0, false],
    ["a small picture in an svg image, unquoted", `<svg><image href=${small} /></svg>`, 1, 0, false],
    ["a huge picture in an svg image", `<svg><image href="${huge}"/></svg>`, 0, 1, false],
    ["a huge picture in an img", `<img src='${huge}'>`, 0, 1, false],
    ["a huge picture in srcset beside a small one", `<img srcset="${small} 1x, ${huge} 2x">`, 1, 1, false],
    ["a huge picture in a picture source", `<picture><source srcset="${huge}"><img></picture>`, 0, 1, false],
    ["a huge picture in image-set()", `<p style="background-image:image-set(url('${huge}') 1x)">`, 0, 1, false],
    ["a huge picture in feImage", `<svg><filter id=f><feImage href="${huge}"/></filter></svg>`, 0, 1, false],
    ["a huge picture in a pattern", `<svg><pattern id=p><image href="${huge}"/></pattern></svg>`, 0, 1, false],
    ["five quarters of the budget: the fifth is held", `<img src="${quarter}">`.repeat(5), 4, 1, false],
    ["an svg picture, whose size cannot be read", `<img src="${svgPicture}">`, 0, 1, false],
    ["a plain text svg picture", `<img src="data:image/svg+xml,<svg width='16000'/>">`, 0, 1, false],
    ["a percent-encoded payload", `<img src="data:image/png;base64,iVBOR%77">`, 0, 1, false],
    ["a payload followed by a character reference", `<img src="${small}&#65;">`, 0, 1, false],
    ["a payload followed by a CSS escape", `<i style="background:url(${small}\\41)">`, 0, 1, false],
    ["a damaged payload", `<img src="data:image/png;base64,@@@@">`, 0, 1, false],
    ["base64 not last among the parameters", `<img src="data:image/png;base64;x=y,${base64Of(pngHeader(9, 9))}">`, 0, 1, false],
    ["a font, left to its own policy", `<style>@font-face{src:url(${font})}</style>`, 0, 0, false],
    ["a scheme spelt with a character reference", `<img src="data&colon;image/png;base64,AAAA">`, 0, 0, true],
    ["a scheme spelt with a numeric reference", `<img src="&#100;ata:image/png;base64,AAAA">`, 0, 0, true],
    ["a scheme spelt with a CSS escape", `<i style="background:url(d\\61ta:image/png;base64,AAAA)">`, 0, 0, true],
    ["a scheme broken by a line break", `<img src="da\nta:image/png;base64,AAAA">`, 0, 0, true],
    ["the word metadata in prose", "<p>metadata: none</p>", 0, 0, false],
  ])("%s", (_name, text, kept, refused, picturesOff) => {
    const judged = judgeSandboxPictures(text);
    expect([judged.kept, judged.refused, judged.picturesOff]).toEqual([kept, refused, picturesOff]);
    if (refused > 0) expect(judged.text).not.toContain(huge);
  });

  it("a refused address becomes a bare # that joins nothing around it", () => {
    const judged = judgeSandboxPictures(`<img src="${huge}"><i style="background:url(${huge})">`);
    expect(judged.text).toBe('<img src="#"><i style="background:url(#)">');
    expect([judged.refused, judged.picturesOff]).toEqual([2, false]);
  });

  it.each([
    ["an svg code block with a huge picture", `<svg><image href="${huge}"/></svg>`, "svg", 1, false],
    ["an html block with a huge img", `<img src="${huge}">`, "html", 1, false],
    ["an html document with a hidden scheme", '<html><body><img src="data&colon;image/png;base64,AAAA"></body></html>', "html", 0, true],
  ] as const)("the built document of %s", (_name, text, kind, held, off) => {
    const document = buildSandboxDocument(text, kind);
    expect([document.heldPictures, document.picturesOff, document.refused]).toEqual([held, off, false]);
    expect(document.srcDoc).not.toContain(huge);
    expect(document.srcDoc).toContain(off ? SANDBOX_CSP_NO_PICTURES : SANDBOX_CSP);
    expect(document.srcDoc).not.toContain(off ? SANDBOX_CSP : SANDBOX_CSP_NO_PICTURES);
  });

  it("keeps the policy's own data: sources and a document's small picture as they are", () => {
    const document = buildSandboxDocument(`<img src="${small}">`, "html");
    expect(document.srcDoc).toContain(`<img src="${small}">`);
    expect([document.heldPictures, document.picturesOff]).toEqual([0, false]);
  });
});

const fanOut = (levels: number, width: number): string => {
  let svg = '<svg><defs><rect id="l0" width="1" height="1"/>';
  for (let level = 1; level <= levels; level += 1) {
    svg += `<g id="l${level}">${`<use href="#l${level - 1}"/>`.repeat(width)}</g>`;
  }
  return `${svg}</defs><use href="#l${levels}"/></svg>`;
};

describe("the elements a preview document draws", () => {
  it.each([
    ["a plain drawing", "<svg><rect/><circle/></svg>", 6],
    ["ten uses of one rectangle", `<svg><rect id="r"/>${'<use href="#r"/>'.repeat(10)}</svg>`, 2 + 1 + 10 * 2 + 2],
    ["uses fanning out 10 × 10 × 10, within the bound", fanOut(3, 10), 4691],
    ["uses fanning out 10^4 times", fanOut(4, 10), Infinity],
    ["uses fanning out 10^5 times", fanOut(5, 10), Infinity],
    [
      "a use of a symbol that fans out",
      `<svg><symbol id="s">${'<use xlink:href="#r"/>'.repeat(200)}</symbol><rect id="r"/>${'<use href="#s"/>'.repeat(200)}</svg>`,
      Infinity,
    ],
    [
      "a pattern that fans out, filled many times",
      `<svg><pattern id="p">${"<rect/>".repeat(200)}</pattern>${'<rect fill="url(#p)"/>'.repeat(200)}</svg>`,
      Infinity,
    ],
    [
      "a style sheet that fills every element with a pattern",
      `<svg><style>*{fill:url('#p')}</style><pattern id="p">${"<rect/>".repeat(200)}</pattern>${"<rect/>".repeat(200)}</svg>`,
      Infinity,
    ],
    ["a use of its own ancestor", '<svg><g id="g"><use href="#g"/></g></svg>', Infinity],
    [
      "a use inside a template's contents",
      `<template shadowrootmode="open"><svg><g id="t">${"<rect/>".repeat(10)}</g>${'<use href="#t"/>'.repeat(2000)}</svg></template>`,
      Infinity,
    ],
    ["a use of a missing id", '<svg><use href="#none"/></svg>', 5],
    ["an escaped id", `<svg><rect id="r"/>${'<use href="#&#114;"/>'.repeat(10)}</svg>`, 25],
  ])("%s", (_name, text, drawn) => {
    expect(drawnElements(`<!doctype html><html><head></head><body>${text}</body></html>`)).toBe(drawn);
  });

  it("a document past the bound is shown as its text with a note; one within it is drawn", () => {
    const past = buildPreviewDocument(fanOut(5, 10), "svg");
    expect([past.refused, past.tooManyElements]).toEqual([true, true]);
    expect(past.srcDoc).not.toContain("<use");
    expect(sandboxNotes(past)).toEqual([`Не нарисовано: больше ${MAX_DRAWN_ELEMENTS} элементов с копиями <use> и ссылками, показан исходный текст`]);
    const within = buildPreviewDocument(fanOut(2, 10), "svg");
    expect([within.refused, within.tooManyElements]).toEqual([false, false]);
    expect(sandboxNotes(within)).toEqual([]);
  });

  it("the notes say what pictures were held and why", () => {
    expect(sandboxNotes(buildPreviewDocument(`<img src="${huge}"><img src="${svgPicture}">`, "html"))).toEqual([
      "Не показано изображений: 2 — больше предела в 16,8 мегапикселя или размер не прочесть",
    ]);
    expect(sandboxNotes(buildPreviewDocument('<img src="data&colon;x">', "html"))).toEqual(["Изображения отключены: адрес картинки не удалось прочесть"]);
  });
});
