// @vitest-environment jsdom
// The channels drawer in the main window's root, with its real workspace and drawer over a real
// desktop controller and recording agent connections: a half-typed mailbox belongs to the agent it
// was opened for, and a drawer opened as the link drops shows the link's state.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { $, $$, click, typeInto } from "../workspace/domHarness";
import { appWorld, type AppWorld } from "./appFixture";
import { realWindow, settle } from "./realWindow";
import { poolOf } from "../../../ui/state/controllerInternals";

const app = realWindow();
afterEach(() => {
  vi.restoreAllMocks();
});

async function openWindow(): Promise<{ world: AppWorld; el: HTMLElement }> {
  const world = await appWorld(["a", "b"]);
  const el = await app.open(world);
  act(() => world.connect("a"));
  act(() => world.connect("b"));
  await settle();
  return { world, el };
}

const button = (el: HTMLElement, text: string) => $$(el, "button").find((each) => each.textContent?.includes(text)) as HTMLButtonElement;
const mailSaves = (world: AppWorld, id: string) => world.socket(id).direct.filter((entry) => entry.startsWith("mail_save:"));

describe("the channels drawer in the main window", () => {
  it("drops a half-typed mailbox when another agent becomes active: its password never reaches that agent", async () => {
    const { world, el } = await openWindow();
    click($(el, 'button[aria-label="Внешние каналы"]'));
    click(button(el, "Добавить ящик"));
    typeInto($(el, "#orv-mail-email") as HTMLInputElement, "ivan@gmail.com");
    typeInto($(el, "#orv-mail-app-password") as HTMLInputElement, "secret-of-a");
    await act(async () => {
      await poolOf(world.controller).setActive("b");
    });
    await settle();
    // the drawer stays open for "b" with an empty mailbox form
    expect([($(el, "#orv-mail-email") as HTMLInputElement).value, ($(el, "#orv-mail-app-password") as HTMLInputElement).value]).toEqual(["", ""]);
    click(button(el, "Сохранить ящик"));
    await settle();
    expect([mailSaves(world, "a"), mailSaves(world, "b")]).toEqual([[], []]);
    expect(world.socket("b").direct.join("\n")).not.toContain("secret-of-a");
  });

  it("opens with the link's state, not an uncaught error, when the link dropped before the snapshot showed it", async () => {
    const { world, el } = await openWindow();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    // the connection is down while the window still draws the agent online
    vi.spyOn(world.controller, "requestChannels").mockImplementation(() => {
      throw new Error("Агент не подключён");
    });
    expect(() => click($(el, 'button[aria-label="Внешние каналы"]'))).not.toThrow();
    expect(el.querySelector('[aria-label="Внешние каналы"][role="dialog"]')).not.toBeNull();
    expect(warn).toHaveBeenCalledWith("asking for the channels failed", expect.any(Error));
    act(() => world.event("a", { type: "state", state: "disconnected" }));
    await settle();
    expect($(el, '[role="dialog"] [role="alert"]').textContent).toBe("Агент не подключён");
  });
});
