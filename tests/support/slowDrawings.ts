// A page script (run before the page's own) that makes the page draw slowly, as on a loaded machine
// or over a long conversation: once `window.__orvSlowDrawings.watch(selector)` is called, the first
// node inserted in each stretch of microtasks busy-waits `drawingMs` (React inserts a new row's
// nodes in its commit, so the drawing itself holds the page longer) and counts as a drawing; the
// page notes the time (`Date.now()`) when `selector` first finds an element.
export function slowDrawingsScript(drawingMs: number): string {
  return `
(() => {
  const note = (window.__orvSlowDrawings = { drawings: 0, shownAt: null, watched: null });
  let charged = false;
  const charge = () => {
    if (note.watched === null || charged) return;
    charged = true;
    note.drawings += 1;
    queueMicrotask(() => (charged = false));
    const end = performance.now() + ${drawingMs};
    while (performance.now() < end);
  };
  for (const name of ["insertBefore", "appendChild"]) {
    const real = Node.prototype[name];
    Node.prototype[name] = function (...args) {
      charge();
      return real.apply(this, args);
    };
  }
  note.watch = (selector) => {
    note.drawings = 0;
    note.shownAt = null;
    note.watched = selector;
    const look = () => {
      if (document.querySelector(selector) !== null) note.shownAt = Date.now();
      else setTimeout(look, 10);
    };
    look();
  };
})();`;
}

/** Waits in the page for the watched element; answers when it was shown and the drawings until then. */
export const SLOW_DRAWINGS_SHOWN = "const note = window.__orvSlowDrawings; return note.shownAt !== null && note;";
