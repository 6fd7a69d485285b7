// The main window's root with its real workspace over an app world, on a fake host that answers the
// tray: the hooks that install the host before each test and unmount the window and remove the host
// after it, and the settling of the promises the window's effects start.
import { act } from "react";
import { afterEach, beforeEach } from "vitest";
import { AppRoot } from "../../../ui/app/AppRoot";
import { DRAW_GAP_MS, FLOOD_GAP_MAX_MS, heldBackDrawings } from "../../../ui/app/drawPacing";
import { installFakeHost, type FakeHost } from "../../support/fakeHost";
import { mount, type Mounted } from "../workspace/domHarness";
import type { AppWorld } from "./appFixture";

export interface RealWindow {
  /** The fake host of the running test. */
  host(): FakeHost;
  /** Mounts the window over the world and lets its first effects run; the window's element. */
  open(world: AppWorld): Promise<HTMLElement>;
}

/**
 * Lets the promises the window's effects started run out, and the drawing a flood's gap holds back:
 * on a loaded machine the window's drawings are slow enough to count as a flood.
 */
export async function settle(): Promise<void> {
  const microtasks = async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  };
  await act(microtasks);
  for (let i = 0; heldBackDrawings() > 0 && i < 4 * (FLOOD_GAP_MAX_MS / DRAW_GAP_MS); i += 1) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, DRAW_GAP_MS));
      await microtasks();
    });
  }
}

/** Registers the hooks of a test file; `prepare` adds answers to each test's host. */
export function realWindow(prepare?: (host: FakeHost) => void): RealWindow {
  let mounted: Mounted | undefined;
  let host: FakeHost | undefined;
  beforeEach(() => {
    host = installFakeHost({ listening: true, answers: { update_tray_status: { value: null }, keyring_key_on_disk: { value: false } } });
    prepare?.(host);
  });
  afterEach(() => {
    mounted?.unmount();
    mounted = undefined;
    host?.uninstall();
  });
  return {
    host: () => {
      if (host === undefined) throw new Error("no test is running");
      return host;
    },
    async open(world) {
      mounted = mount(<AppRoot env={world.env} search="" />);
      await settle();
      return mounted.container;
    },
  };
}
