// @vitest-environment jsdom
// Removing an agent from the main window's root, with its real workspace and settings drawer over a
// real desktop controller: the devices tab asks before it removes the active agent through the pool,
// which forgets the agent's connection and stored record; the other agent stays and becomes active.
import { act } from "react";
import { describe, expect, it } from "vitest";
import { AgentStore } from "../../../ui/connection/agents/agentStore";
import { $, $$, click } from "../workspace/domHarness";
import { appWorld } from "./appFixture";
import { realWindow, settle } from "./realWindow";

const app = realWindow();

const button = (el: HTMLElement, text: string) => $$(el, "button").find((each) => each.textContent?.trim() === text);
const railNames = (el: HTMLElement) => $$(el, ".orv-rail-item").map((tab) => tab.getAttribute("title")?.split(" · ")[0]);

describe("removing an agent", () => {
  it("asks first, then removes the active agent from the pool, the store and the rail", async () => {
    const world = await appWorld(["a", "b"]);
    const el = await app.open(world);
    act(() => world.connect("a"));
    await settle();
    const gone = world.socket("a");
    click($(el, "[aria-label='Настройки']"));
    click(button(el, "Устройства (0)")!);
    expect($(el, ".orv-ps-section-title").textContent).toBe("Агент Агент a");

    // a cancelled question removes nothing
    click(button(el, "Удалить агента")!);
    expect(el.querySelector("[aria-label='Подтверждение удаления агента']")?.textContent).toContain("Удалить агента Агент a?");
    click(button(el, "Отмена")!);
    expect(el.querySelector("[aria-label='Подтверждение удаления агента']")).toBeNull();
    expect(railNames(el)).toEqual(["Агент a", "Агент b"]);

    click(button(el, "Удалить агента")!);
    await act(async () => {
      click(button(el, "Подтвердить удаление")!);
    });
    await settle();
    expect(railNames(el)).toEqual(["Агент b"]);
    expect($(el, ".orv-rail-item").getAttribute("aria-selected")).toBe("true");
    expect(el.querySelector(".orv-ps-drawer, [aria-label='Настройки Orv Desktop']")).toBeNull();
    expect(gone.calls).toContain("forget");
    const stored = await new AgentStore({ ports: world.env.ports }).listProfiles();
    expect(stored.map((agent) => agent.deviceId)).toEqual(["b"]);
  });
});
