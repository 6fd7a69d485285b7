// The tab strip of a dialog frame. Too narrow for its tabs it first drops their glyphs (`is-compact`),
// keeping every label whole; still too narrow, it scrolls sideways, by a sideways or a plain vertical
// wheel too; each end that hides tabs fades (`has-more-before`, `has-more-after`), and the selected tab
// is scrolled whole into view whenever it changes or the strip's width does.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { hiddenEnds, scrollShowingTab, sidewaysWheelPx, tabsFit } from "./tabStripScroll";

export interface FrameTab<Id extends string> {
  id: Id;
  /** The tab's icon and label as the dialog draws them. */
  content: ReactNode;
  title?: string;
}

export interface FrameTabStripProps<Id extends string> {
  label: string;
  items: readonly FrameTab<Id>[];
  active: Id;
  onSelect: (id: Id) => void;
}

const COMPACT = "is-compact";

export function FrameTabStrip<Id extends string>({ label, items, active, onSelect }: FrameTabStripProps<Id>) {
  const strip = useRef<HTMLDivElement>(null);
  const [ends, setEnds] = useState({ before: false, after: false });
  const [compact, setCompact] = useState(false);
  const noteEnds = useCallback((element: HTMLElement) => {
    setEnds((was) => {
      const now = hiddenEnds(element);
      return now.before === was.before && now.after === was.after ? was : now;
    });
  }, []);

  useEffect(() => {
    const element = strip.current;
    if (element === null) return;
    const note = () => noteEnds(element);
    // not passive: a wheel over the strip moves the strip, not what lies under the dialog
    const onWheel = (event: WheelEvent) => {
      if (element.scrollWidth <= element.clientWidth + 1) return;
      event.preventDefault();
      element.scrollLeft += sidewaysWheelPx(event.deltaX, event.deltaY, event.deltaMode, element.clientWidth);
      note();
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    element.addEventListener("scroll", note, { passive: true });
    const sized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(note);
    sized?.observe(element);
    note();
    return () => {
      element.removeEventListener("wheel", onWheel);
      element.removeEventListener("scroll", note);
      sized?.disconnect();
    };
  }, [noteEnds]);

  // Whether the tabs fit with their glyphs is measured with the glyphs shown, so dropping them never
  // undoes the answer; it is asked again whenever the strip or a tab (a label's count) changes width.
  useLayoutEffect(() => {
    const element = strip.current;
    if (element === null) return;
    const fit = () => {
      const was = element.classList.contains(COMPACT);
      element.classList.remove(COMPACT);
      const fits = tabsFit(element);
      element.classList.toggle(COMPACT, was);
      setCompact(!fits);
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const sized = new ResizeObserver(fit);
    sized.observe(element);
    for (const tab of element.children) sized.observe(tab);
    return () => sized.disconnect();
  }, [items.length]);

  const width = useRef(0);
  useLayoutEffect(() => {
    const element = strip.current;
    const tab = element?.querySelector<HTMLElement>(".orv-ps-tab.is-active");
    if (!element || !tab) return;
    const show = () => {
      width.current = element.clientWidth;
      element.scrollLeft = scrollShowingTab(element, tab.offsetLeft - element.clientLeft, tab.offsetWidth);
      noteEnds(element);
    };
    show();
    if (typeof ResizeObserver === "undefined") return;
    const sized = new ResizeObserver(() => {
      if (element.clientWidth !== width.current) show();
    });
    sized.observe(element);
    return () => sized.disconnect();
  }, [active, compact, noteEnds]);

  const className = `orv-ps-tabs${compact ? ` ${COMPACT}` : ""}${ends.before ? " has-more-before" : ""}${ends.after ? " has-more-after" : ""}`;
  return (
    <div ref={strip} className={className} role="tablist" aria-label={label}>
      {items.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={active === tab.id}
          className={`orv-ps-tab${active === tab.id ? " is-active" : ""}`}
          title={tab.title}
          onClick={() => onSelect(tab.id)}
        >
          {tab.content}
        </button>
      ))}
    </div>
  );
}
