// A component drawn again only when one of its data props changed: its function props are handed on
// as steady stand-ins that call the latest function given. The workspace's shell makes new callbacks
// on every drawing; through this, a change that leaves a pane's data alone (another agent's message,
// say) does not redraw the pane. The latest functions are taken in the commit before any layout
// effect runs, so a pane's own effects already call the new ones.
import { createElement, memo, useInsertionEffect, useRef, useState, type ComponentType, type FunctionComponent } from "react";

type Props = Record<string, unknown>;

const isFunction = (value: unknown): value is (...args: unknown[]) => unknown => typeof value === "function";

/** Equal for a redraw: every data prop the same value, and the same props given as functions. */
function sameData(before: Props, after: Props): boolean {
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  for (const key of keys) {
    const a = before[key];
    const b = after[key];
    if (isFunction(a) && isFunction(b)) continue;
    if (!Object.is(a, b)) return false;
  }
  return true;
}

export function redrawnOnData<P extends object>(component: ComponentType<P>): FunctionComponent<P> {
  const Pane = memo(component as ComponentType<Props>, sameData);
  function Steady(props: P) {
    const given = props as Props;
    const latest = useRef(given);
    useInsertionEffect(() => {
      latest.current = given;
    });
    // one stand-in per function prop, made once and calling the latest function of that name
    const [standIns] = useState(() => new Map<string, (...args: unknown[]) => unknown>());
    const handed: Props = {};
    for (const [key, value] of Object.entries(given)) {
      if (!isFunction(value)) {
        handed[key] = value;
        continue;
      }
      let standIn = standIns.get(key);
      if (standIn === undefined) {
        standIn = (...args: unknown[]) => (latest.current[key] as (...a: unknown[]) => unknown)(...args);
        standIns.set(key, standIn);
      }
      handed[key] = standIn;
    }
    return createElement(Pane, handed);
  }
  Steady.displayName = `Steady(${component.displayName ?? component.name})`;
  return Steady;
}
