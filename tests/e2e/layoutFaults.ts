// What a person would see as a broken layout, measured in the page: two visible controls of one row
// whose boxes cross, a control pushed out of its row or out of the window, a strip that scrolls
// sideways, a button label cut off without an ellipsis and a tooltip, a one-line text that wraps.
// The script is a function body run in a page (through WebDriver's execute, or as a page script in
// the launcher's window, which WebDriver does not reach); it answers a list of fault texts.

export interface LayoutRules {
  /** Rows whose visible controls must neither cross one another nor leave the row's box or the window. */
  rows: string[];
  /** Where every visible button's label must be whole, or cut with an ellipsis under a tooltip. */
  labels: string[];
  /** Texts that must stay on one line. */
  singleLines: string[];
  /** Boxes whose lower edge must lie inside the window. */
  insideWindow: string[];
}

/** The function body; its one argument is a `LayoutRules`. */
export const LAYOUT_FAULTS = `
const rules = arguments[0];
const faults = [];
const CONTROLS = "button, a[href], input:not([type=hidden]), textarea, select, [role=button], [role=tab]";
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

for (const selector of rules.rows) {
  for (const row of document.querySelectorAll(selector)) {
    if (!shown(row)) continue;
    const rowBox = row.getBoundingClientRect();
    if (row.scrollWidth > row.clientWidth + 1) faults.push(selector + ": scrolls sideways (" + row.scrollWidth + " > " + row.clientWidth + ")");
    const all = [...row.querySelectorAll(CONTROLS)].filter(shown);
    const controls = all.filter((each) => !all.some((other) => other !== each && other.contains(each)));
    const boxes = controls.map((each) => each.getBoundingClientRect());
    controls.forEach((control, i) => {
      if (!inside(boxes[i], rowBox)) faults.push(selector + ": " + name(control) + " leaves its row");
      if (!inside(boxes[i], view)) faults.push(selector + ": " + name(control) + " leaves the window");
      for (let j = i + 1; j < controls.length; j += 1) {
        if (crosses(boxes[i], boxes[j])) faults.push(selector + ": " + name(control) + " crosses " + name(controls[j]));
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
    for (const button of scope.querySelectorAll("button, [role=tab], [role=button]")) {
      if (!shown(button)) continue;
      for (const part of [button, ...button.querySelectorAll("*")]) {
        if (!(part instanceof HTMLElement) || !shown(part) || part.scrollWidth <= part.clientWidth + 1) continue;
        const style = getComputedStyle(part);
        const cut = style.overflowX !== "visible" && style.textOverflow === "ellipsis";
        if (!cut || !(part.title || button.title)) faults.push(selector + ": label of " + name(button) + " is clipped (" + part.scrollWidth + " > " + part.clientWidth + ")");
        break;
      }
    }
  }
}

for (const selector of rules.singleLines) {
  for (const text of document.querySelectorAll(selector)) {
    if (!shown(text)) continue;
    const lineHeight = parseFloat(getComputedStyle(text).lineHeight) || parseFloat(getComputedStyle(text).fontSize) * 1.5;
    if (text.getBoundingClientRect().height > lineHeight * 1.5) faults.push(selector + ": wraps onto " + Math.round(text.getBoundingClientRect().height / lineHeight) + " lines");
  }
}

for (const selector of rules.insideWindow) {
  const box = document.querySelector(selector)?.getBoundingClientRect();
  if (!box) faults.push(selector + ": missing");
  else if (box.bottom > window.innerHeight + 0.5 || box.top < -0.5) faults.push(selector + ": " + Math.round(box.top) + "–" + Math.round(box.bottom) + " leaves the window's height " + window.innerHeight);
}
return faults;`;
