// What a person would see as a broken layout, measured in the page: two visible controls of one row
// whose boxes cross, a pill, badge, key hint or icon lying over a control it is not part of or over
// another one, a box that must be scrolled to show its controls, a control pushed out of its row or out of the window, a strip that scrolls
// sideways without being made to, a fixed text (a button's, tab's, pill's, badge's or key hint's
// label) cut short, clipped by a box around it or sticking out of its own, a content text (a name,
// a preview) cut without an ellipsis, a key hint hidden to make room, a one-line text that wraps and
// a text that wraps in a narrow column beside a badge, and an empty field's placeholder (a hint) cut
// short, and a count on a control's edge (a badge) cut or clipped. The script is a function body
// run in a page (through WebDriver's execute); it answers a list of fault texts.

export interface LayoutRules {
  /** Rows whose visible controls must neither cross one another nor leave the row's box or the window. */
  rows: string[];
  /** Boxes in which every fixed text must be whole and inside the box. */
  labels: string[];
  /** Texts that must stay on one line. */
  singleLines: string[];
  /** Boxes whose lower edge must lie inside the window. */
  insideWindow: string[];
  /** Key hints that must show wherever the box around them shows. */
  hints: string[];
  /** Texts that may wrap, but only on a line of their own, with nothing beside them. */
  wrapsAlone: string[];
  /** Text fields whose placeholder, while they are empty, must show whole. */
  placeholders?: string[];
  /** Boxes that must show all they hold without being scrolled. */
  unscrolled?: string[];
  /** Counts drawn on a control's edge: each must hold its text whole and be clipped by no box around it. */
  badges?: string[];
}

/** Elements whose text is fixed by the program: it is never cut, tooltip or not. */
const FIXED_TEXTS = [
  "button",
  "[role=tab]",
  "[role=button]",
  ".orv-kbd",
  ".orv-ql-kbd",
  ".orv-transport-pill",
  ".orv-ql-transport-tag",
  ".orv-reasoning-tag",
  ".orv-ps-badge",
];
/** Pieces a row draws besides its controls, and inside them: none may lie over a control it is not
    part of, nor over another piece. */
const PIECES = [
  ".orv-transport-pill",
  ".orv-protection-pill",
  ".orv-kbd",
  ".orv-ql-kbd",
  ".orv-ps-badge",
  ".orv-rail-badge",
  ".orv-reasoning-tag",
  "svg",
  "img",
];
/** Texts inside fixed ones that a person or an agent wrote: they may end in an ellipsis. */
const CONTENT_TEXTS = [".orv-model-pill:not(.is-placeholder) .orv-model-pill-name", ".orv-ql-agent-name", ".orv-ql-att-name", ".orv-ql-status-note"];

/** The function body; its one argument is a `LayoutRules`. */
export const LAYOUT_FAULTS = `
const rules = arguments[0];
const faults = [];
const CONTROLS = "button, a[href], input:not([type=hidden]), textarea, select, [role=button], [role=tab]";
const FIXED = ${JSON.stringify(FIXED_TEXTS.join(", "))};
const CONTENT = ${JSON.stringify(CONTENT_TEXTS.join(", "))};
const PIECES = ${JSON.stringify(PIECES.join(", "))};
const name = (element) => {
  const text = (element.getAttribute("aria-label") || element.title || element.textContent || "").trim().replace(/\\s+/g, " ");
  return element.tagName.toLowerCase() + (element.className && typeof element.className === "string" ? "." + element.className.trim().split(/\\s+/).join(".") : "") + (text ? ' "' + text.slice(0, 40) + '"' : "");
};
const shown = (element) => {
  const box = element.getBoundingClientRect();
  if (box.width < 1 || box.height < 1) return false;
  return element.checkVisibility ? element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true }) : getComputedStyle(element).visibility === "visible";
};
const crosses = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
const view = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
const scrollsSideways = (element) => /auto|scroll/.test(getComputedStyle(element).overflowX);
/** The box inside an element's border: what its overflow clips to. */
const paddingBox = (element) => {
  const box = element.getBoundingClientRect();
  const left = box.left + element.clientLeft;
  const top = box.top + element.clientTop;
  return { left, top, right: left + element.clientWidth, bottom: top + element.clientHeight };
};
/** The first box around the element that clips part of it away (clip), and the box that shows it
    (seen): past a box that scrolls the way the element sticks out (scroller), the element is
    reached by scrolling, and that box must be whole. */
const clipping = (element) => {
  let box = element.getBoundingClientRect();
  let scroller = null;
  for (let up = element.parentElement; up && up !== document.documentElement; up = up.parentElement) {
    const style = getComputedStyle(up);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const room = paddingBox(up);
    const outX = box.left < room.left - 0.5 || box.right > room.right + 0.5;
    const outY = box.top < room.top - 0.5 || box.bottom > room.bottom + 0.5;
    const scrollX = /auto|scroll/.test(style.overflowX);
    const scrollY = /auto|scroll/.test(style.overflowY);
    if ((outX && !scrollX) || (outY && !scrollY)) return { clip: up, seen: box, scroller };
    // scrolling reaches what lies past a box's end, never what lies before its start
    const beforeStart = box.left - room.left + up.scrollLeft < -0.5 || box.top - room.top + up.scrollTop < -0.5;
    if (beforeStart) return { clip: up, seen: box, scroller };
    if ((outX && scrollX) || (outY && scrollY)) {
      box = up.getBoundingClientRect();
      scroller = up;
    }
  }
  return { clip: inside(box, view) ? null : document.documentElement, seen: box, scroller };
};
/** Whether the element's own box cuts its text. */
const cutsItsText = (element) => {
  const style = getComputedStyle(element);
  const wide = element.scrollWidth > element.clientWidth + 1 && element.clientWidth > 0;
  const tall = element.scrollHeight > element.clientHeight + 1 && element.clientHeight > 0 && style.overflowY !== "visible";
  return wide || tall || (style.webkitLineClamp && style.webkitLineClamp !== "none" && element.scrollHeight > element.clientHeight + 1);
};

for (const selector of rules.rows) {
  for (const row of document.querySelectorAll(selector)) {
    if (!shown(row)) continue;
    const rowBox = row.getBoundingClientRect();
    // A strip made to scroll sideways keeps its whole controls within reach by scrolling.
    const strip = scrollsSideways(row);
    if (!strip && row.scrollWidth > row.clientWidth + 1) faults.push(selector + ": scrolls sideways (" + row.scrollWidth + " > " + row.clientWidth + ")");
    const all = [...row.querySelectorAll(CONTROLS)].filter(shown);
    const controls = all.filter((each) => !all.some((other) => other !== each && other.contains(each)));
    const boxes = controls.map((each) => each.getBoundingClientRect());
    controls.forEach((control, i) => {
      if (!strip && !inside(boxes[i], rowBox)) faults.push(selector + ": " + name(control) + " leaves its row");
      if (!strip && !inside(boxes[i], view)) faults.push(selector + ": " + name(control) + " leaves the window");
      for (let j = i + 1; j < controls.length; j += 1) {
        if (crosses(boxes[i], boxes[j])) faults.push(selector + ": " + name(control) + " crosses " + name(controls[j]));
      }
    });
    // Pills, badges, key hints and icons drawn over a control they are not part of, or over one another.
    const allPieces = [...row.querySelectorAll(PIECES)].filter(shown);
    const pieces = allPieces.filter((each) => !allPieces.some((other) => other !== each && other.contains(each)));
    const owners = pieces.map((piece) => controls.find((control) => control.contains(piece)) || null);
    pieces.forEach((piece, i) => {
      const box = piece.getBoundingClientRect();
      const hit = controls.find((control, j) => control !== owners[i] && crosses(box, boxes[j]));
      if (hit) faults.push(selector + ": " + name(piece) + (owners[i] ? " of " + name(owners[i]) : "") + " lies over " + name(hit));
      for (let j = i + 1; j < pieces.length; j += 1) {
        if (crosses(box, pieces[j].getBoundingClientRect()))
          faults.push(selector + ": " + name(piece) + " crosses " + name(pieces[j]));
      }
    });
    // Texts of the row (not controls) drawn over a control.
    for (const text of row.querySelectorAll("span, strong, em, small, div")) {
      if (!shown(text) || text.closest(CONTROLS) || ![...text.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim())) continue;
      const textBox = text.getBoundingClientRect();
      const hit = controls.find((control, i) => !control.contains(text) && !text.contains(control) && crosses(textBox, boxes[i]));
      if (hit) faults.push(selector + ": text " + name(text) + " is drawn over " + name(hit));
    }
  }
}

for (const selector of rules.labels) {
  for (const scope of document.querySelectorAll(selector)) {
    if (!shown(scope)) continue;
    const scopeBox = scope.getBoundingClientRect();
    const fixedOnes = [...scope.querySelectorAll(FIXED)].filter((each) => shown(each) && !each.closest(CONTENT));
    for (const fixed of fixedOnes) {
      const where = selector + ": " + name(fixed);
      const cut = [fixed, ...fixed.querySelectorAll("*")].find((part) => part instanceof HTMLElement && shown(part) && !part.closest(CONTENT) && cutsItsText(part));
      if (cut) faults.push(where + " is cut (" + cut.scrollWidth + " > " + cut.clientWidth + ")");
      const { clip, seen, scroller } = clipping(fixed);
      // A box that scrolls inside the scope shows the element there; one around the scope moves both.
      const shownAt = scroller && scope.contains(scroller) ? seen : fixed.getBoundingClientRect();
      if (clip) faults.push(where + " is clipped by " + name(clip).slice(0, 60));
      else if (!inside(shownAt, scopeBox) && !fixedOnes.some((other) => other !== fixed && other.contains(fixed)))
        faults.push(where + " sticks out of " + selector);
      // A name or a preview may shorten, with an ellipsis only.
      for (const content of fixed.querySelectorAll(CONTENT)) {
        if (shown(content) && content.scrollWidth > content.clientWidth + 1 && getComputedStyle(content).textOverflow !== "ellipsis")
          faults.push(where + ": " + name(content) + " is cut without an ellipsis");
      }
    }
  }
}

for (const selector of rules.hints) {
  for (const hint of document.querySelectorAll(selector)) {
    if (hint.parentElement && shown(hint.parentElement) && !shown(hint)) faults.push(selector + ": " + name(hint) + " is hidden");
  }
}

const lineHeightOf = (text) => parseFloat(getComputedStyle(text).lineHeight) || parseFloat(getComputedStyle(text).fontSize) * 1.5;
for (const selector of rules.singleLines) {
  for (const text of document.querySelectorAll(selector)) {
    if (!shown(text)) continue;
    const lineHeight = lineHeightOf(text);
    if (text.getBoundingClientRect().height > lineHeight * 1.5) faults.push(selector + ": wraps onto " + Math.round(text.getBoundingClientRect().height / lineHeight) + " lines");
  }
}

for (const selector of rules.wrapsAlone) {
  for (const text of document.querySelectorAll(selector)) {
    if (!shown(text) || !text.parentElement) continue;
    const textBox = text.getBoundingClientRect();
    if (textBox.height <= lineHeightOf(text) * 1.5) continue;
    const beside = [...text.parentElement.children].find((other) => {
      if (other === text || !shown(other)) return false;
      const box = other.getBoundingClientRect();
      return Math.min(box.bottom, textBox.bottom) - Math.max(box.top, textBox.top) > 0.5;
    });
    if (beside) faults.push(selector + ": wraps onto " + Math.round(textBox.height / lineHeightOf(text)) + " lines beside " + name(beside));
  }
}

// A placeholder is drawn inside the field and cannot be measured there: a copy of the field, out of
// sight, holds it as text and tells the height it needs.
const PLACEHOLDER_STYLE = ["boxSizing", "font", "letterSpacing", "wordSpacing", "lineHeight", "padding", "border", "whiteSpace", "overflowWrap", "wordBreak", "textIndent", "tabSize"];
for (const selector of rules.placeholders || []) {
  for (const field of document.querySelectorAll(selector)) {
    if (!shown(field) || field.value !== "" || !field.placeholder) continue;
    const style = getComputedStyle(field);
    const probe = document.createElement("textarea");
    for (const property of PLACEHOLDER_STYLE) probe.style[property] = style[property];
    Object.assign(probe.style, { position: "fixed", left: "-10000px", top: "0", width: field.getBoundingClientRect().width + "px", height: "0", overflow: "hidden" });
    probe.value = field.placeholder;
    document.body.appendChild(probe);
    // The lines must show; the padding below them may go (WebKit leaves it out of a placeholder's height).
    const needed = probe.scrollHeight - parseFloat(style.paddingBottom);
    probe.remove();
    if (needed > field.clientHeight + 1) faults.push(selector + ": placeholder needs " + needed + " px, the field shows " + field.clientHeight);
  }
}

for (const selector of rules.unscrolled || []) {
  for (const box of document.querySelectorAll(selector)) {
    if (shown(box) && (box.scrollHeight > box.clientHeight + 1 || box.scrollWidth > box.clientWidth + 1))
      faults.push(selector + ": must be scrolled to show all it holds (" + box.scrollWidth + " × " + box.scrollHeight + " in " + box.clientWidth + " × " + box.clientHeight + ")");
  }
}

for (const selector of rules.badges || []) {
  for (const badge of document.querySelectorAll(selector)) {
    if (!shown(badge)) continue;
    if (cutsItsText(badge)) faults.push(selector + ": " + name(badge) + " is cut (" + badge.scrollWidth + " > " + badge.clientWidth + ")");
    const { clip } = clipping(badge);
    if (clip) faults.push(selector + ": " + name(badge) + " is clipped by " + name(clip).slice(0, 60));
  }
}

for (const selector of rules.insideWindow) {
  const box = document.querySelector(selector)?.getBoundingClientRect();
  if (!box) faults.push(selector + ": missing");
  else if (box.bottom > window.innerHeight + 0.5 || box.top < -0.5) faults.push(selector + ": " + Math.round(box.top) + "–" + Math.round(box.bottom) + " leaves the window's height " + window.innerHeight);
}
return faults;`;
