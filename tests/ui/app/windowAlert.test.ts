import { describe, expect, it } from "vitest";
import { currentAlert, windowAlert } from "../../../ui/app/windowAlert";

const offline = [
  { id: "a", online: false },
  { id: "b", online: true },
];

describe("the alert strip's text", () => {
  it.each([
    ["Error: Агент не подключён", true],
    ["Для звонка подключите агента", true],
    ["Error: not_connected", true],
    ["TypeError: index unreadable", false],
    ["Error: archive_list_timeout", false],
  ])("%s reports a link: %s", (text, aboutLink) => {
    expect(windowAlert(text)).toEqual({ text, aboutLink });
  });

  it.each([
    [
      "a link alert takes the active agent",
      windowAlert("Error: Агент не подключён"),
      "a",
      offline,
      { text: "Error: Агент не подключён", aboutLink: true, agentId: "a" },
    ],
    ["without an active agent it waits", windowAlert("Error: Агент не подключён"), "", offline, "same"],
    ["it holds while its agent is offline, whoever is active", { ...windowAlert("Error: Агент не подключён"), agentId: "a" }, "b", offline, "same"],
    ["it ends once its agent is connected", { ...windowAlert("Error: Агент не подключён"), agentId: "b" }, "b", offline, null],
    ["it ends once its agent is removed", { ...windowAlert("Error: Агент не подключён"), agentId: "z" }, "b", offline, null],
    ["any other text stays", windowAlert("TypeError: index unreadable"), "b", offline, "same"],
    ["no alert stays none", null, "a", offline, null],
  ] as const)("%s", (_name, alert, activeAgentId, agents, expected) => {
    const shown = currentAlert(alert, activeAgentId, agents);
    if (expected === "same") expect(shown).toBe(alert);
    else expect(shown).toEqual(expected);
  });
});
