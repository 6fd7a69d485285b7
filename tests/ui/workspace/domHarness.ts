// Renders a React element into a jsdom document and fires the events the views listen to. The element
// is drawn as a window's root draws its screens, under the page's host (which reaches the fake host a
// test installs); an element that provides a host of its own overrides it.
import { act, createElement, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { HostContext } from "../../../ui/kit/hostContext";
import { pageHost } from "../../support/pageHost";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  container: HTMLElement;
  rerender(element: ReactElement): void;
  unmount(): void;
}

export function mount(element: ReactElement): Mounted {
  const container = document.createElement("div");
  document.body.append(container);
  const host = pageHost();
  const underHost = (child: ReactElement) => createElement(HostContext.Provider, { value: host }, child);
  let root: Root | undefined;
  act(() => {
    root = createRoot(container);
    root.render(underHost(element));
  });
  return {
    container,
    rerender: (next) => act(() => root?.render(underHost(next))),
    unmount: () => {
      act(() => root?.unmount());
      container.remove();
    },
  };
}

export function $(container: ParentNode, selector: string): HTMLElement {
  const element = container.querySelector<HTMLElement>(selector);
  if (!element) throw new Error(`nothing matches ${selector}`);
  return element;
}

export function $$(container: ParentNode, selector: string): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(selector));
}

export function click(element: Element): void {
  act(() => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
}

/** Fires a key press; answers whether its default was suppressed. */
export function press(element: Element, key: string, init: KeyboardEventInit = {}): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  act(() => {
    element.dispatchEvent(event);
  });
  return event.defaultPrevented;
}

/** Types a whole new value into a text field the way the browser reports it. */
export function typeInto(field: HTMLInputElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    setter?.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Fires a drag event carrying `files` (none for a text drop); answers whether its default was suppressed. */
export function drag(element: Element, type: string, files: File[] = []): boolean {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: { files, dropEffect: "none", types: files.length ? ["Files"] : ["text/plain"] } });
  act(() => {
    element.dispatchEvent(event);
  });
  return event.defaultPrevented;
}

export function fire(element: Element, type: string): void {
  act(() => {
    element.dispatchEvent(new Event(type, { bubbles: false }));
  });
}

/** Moves the pointer onto an element from outside it. */
export function hover(element: Element): void {
  act(() => {
    element.dispatchEvent(new MouseEvent("mouseover", { bubbles: true, relatedTarget: document.body }));
  });
}

/** Lets pending promises and zero-delay timers (the fake host answers in a later task) run out. */
export async function settle(rounds = 8): Promise<void> {
  await act(async () => {
    for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}
