// @vitest-environment jsdom
// The alert strip in the main window's root, with its real workspace over a real desktop controller:
// it takes a row of its own above the workspace, and a text about a missing connection goes once
// the agent is connected again, while other texts stay until clicked.
import { act } from "react";
import { describe, expect, it } from "vitest";
import { $, click } from "../workspace/domHarness";
import { passThroughEvent } from "../state/poolFakes";
import { appWorld } from "./appFixture";
import { realWindow, settle } from "./realWindow";

const app = realWindow();
const APPROVAL = { id: "ap", description: "Удалить файл?", choices: [{ label: "Да", data: "ap:once" }] };

describe("the alert strip", () => {
  it("sits above the workspace, and its text about a missing link goes when the agent connects", async () => {
    const world = await appWorld(["a"]);
    const el = await app.open(world);
    act(() => world.connect("a", ["history"]));
    act(() => world.event("a", passThroughEvent("approval", APPROVAL)));
    act(() => world.event("a", { type: "state", state: "disconnected" }));
    await settle();
    click($(el, ".orv-btn-approve"));
    await settle();
    const strip = $(el, '[role="alert"]');
    expect(strip.textContent).toBe("Агент не подключён ×");
    // a row of the window's column, before the workspace: not an overlay
    expect([strip.parentElement?.className, strip.nextElementSibling?.className]).toEqual(["orv-window", "orv-shell"]);

    act(() => world.connect("a", ["history"]));
    await settle();
    expect(el.querySelector('[role="alert"]')).toBeNull();
    expect(world.socket("a").callbacks).toEqual([]);
  });
});
