// Counting the drawings of the window's components, for the tests of what a change redraws: a test's
// `vi.mock` factory is `countedIn`, which wraps one component of the real module so that each
// drawing is noted before the component draws as it is (a memoised one stays memoised by its own rule).
import { createElement, memo, type ComponentType, type NamedExoticComponent } from "react";

function counted<P extends object>(component: ComponentType<P> | NamedExoticComponent<P>, drawn: (props: P) => void): ComponentType<P> {
  const memoised = component as unknown as { type?: ComponentType<P>; compare?: (a: P, b: P) => boolean };
  const inner = (memoised.type ?? component) as ComponentType<P>;
  const counting = (props: P) => {
    drawn(props);
    return createElement(inner, props);
  };
  return memoised.type === undefined ? counting : memo(counting, memoised.compare ?? undefined);
}

/** A `vi.mock` factory's module: the real one, with its component `name` noting each drawing with `drawn`. */
export async function countedIn<P extends object = object>(
  importOriginal: <T>() => Promise<T>,
  name: string,
  drawn: (props: P) => void,
): Promise<Record<string, unknown>> {
  const module = await importOriginal<Record<string, unknown>>();
  if (module[name] === undefined) throw new Error(`the module has no component ${name}`);
  return { ...module, [name]: counted(module[name] as ComponentType<P>, drawn) };
}
