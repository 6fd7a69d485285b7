// The updates card's check through the page's real bridge to a fake host handler: the answers and
// refusals the host can give, the owner's own check, and the page outside the host.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { APP_VERSION, checkForUpdates, loadUpdaterModule, UPDATE_MANIFEST_URL } from "../../../ui/dialogs/settings/updateCheck";
import { HOST_HANDLER_NAME } from "../../../ui/state/host/hostBridge";
import { pageHost } from "../../support/pageHost";

type PageGlobals = typeof globalThis & { webkit?: unknown };
const page = globalThis as PageGlobals;

/** Installs a host handler answering every command with `answer` (a value, or a rejection). */
function fakeHost(answer: () => Promise<unknown>) {
  const calls: unknown[] = [];
  page.webkit = { messageHandlers: { [HOST_HANDLER_NAME]: { postMessage: (message: unknown) => (calls.push(message), answer()) } } };
  return calls;
}

/** The page's host, its presence given whatever handler is installed. */
const hostThat = (present: boolean) => ({ ...pageHost(), isNativeHost: () => present });
const inHost = { host: hostThat(true), loadUpdater: loadUpdaterModule };

afterEach(() => {
  delete page.webkit;
  vi.restoreAllMocks();
});

describe("checkForUpdates inside the host", () => {
  const update = { rid: 1, currentVersion: "1.0.0", version: "1.2.0", date: "2026-12-01T00:00:00Z", rawJson: {} };
  it.each([
    ["nothing newer", async () => null, { status: "up-to-date", version: "1.0.0", message: "У вас установлена последняя версия Orv Desktop (1.0.0)." }],
    [
      "a newer version with notes",
      async () => ({ ...update, body: "Быстрее.\nНадёжнее." }),
      { status: "available", version: "1.2.0", notes: "Быстрее.\nНадёжнее.", message: "Доступно обновление Orv Desktop 1.2.0." },
    ],
    [
      "a newer version with empty notes",
      async () => ({ ...update, body: "" }),
      { status: "available", version: "1.2.0", message: "Доступно обновление Orv Desktop 1.2.0." },
    ],
    ["a refusal of the host", async () => Promise.reject("manifest unreachable: timed out"), { status: "error", message: "Не удалось проверить обновления" }],
    [
      "an answer that is no update",
      async () => ({ rid: 1 }),
      { status: "error", message: "Ошибка проверки обновлений: ответ средства обновления не распознан" },
    ],
  ])("%s", async (_case, answer, expected) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const calls = fakeHost(answer);
    expect(await checkForUpdates(APP_VERSION, inHost)).toEqual(expected);
    expect(calls).toEqual([{ cmd: "plugin:updater|check", args: {} }]);
    if (expected.message === "Не удалось проверить обновления") expect(warn.mock.calls.flat().join(" ")).toContain("timed out");
  });

  it("reports an updater module that cannot be loaded by its message", async () => {
    const loadUpdater = () => Promise.reject(new Error("Failed to fetch dynamically imported module"));
    expect(await checkForUpdates(APP_VERSION, { host: hostThat(true), loadUpdater })).toEqual({
      status: "error",
      message: "Ошибка проверки обновлений: Failed to fetch dynamically imported module",
    });
  });
});

describe("checkForUpdates elsewhere", () => {
  it("outside the host answers up to date at once and asks no one", async () => {
    const loadUpdater = vi.fn(loadUpdaterModule);
    const result = await checkForUpdates("1.0.0", { host: hostThat(false), loadUpdater });
    expect(result).toEqual({
      status: "up-to-date",
      version: "1.0.0",
      message: "Установлена актуальная версия 1.0.0 (проверка Orv Updater активна в десктопной сборке).",
    });
    expect(loadUpdater).not.toHaveBeenCalled();
  });

  it.each([
    ["an answer, taken unchanged", async () => ({ status: "installed" as const, message: "Готово" }), { status: "installed", message: "Готово" }],
    ["an error object", async () => Promise.reject(new Error("сеть")), { status: "error", message: "Ошибка проверки обновлений: сеть" }],
    ["an error without a message", async () => Promise.reject(new Error("")), { status: "error", message: "Не удалось проверить обновления" }],
    ["a plain value", async () => Promise.reject(42), { status: "error", message: "Не удалось проверить обновления" }],
  ])("an owner's own check: %s", async (_case, onCheckUpdates, expected) => {
    const loadUpdater = vi.fn(loadUpdaterModule);
    expect(await checkForUpdates("1.0.0", { onCheckUpdates, host: hostThat(true), loadUpdater })).toEqual(expected);
    expect(loadUpdater).not.toHaveBeenCalled();
  });
});

it("shows the version and channel the host compares against", () => {
  const config = readFileSync(join(__dirname, "../../../context/config/builtin_config.cpp"), "utf8");
  const header = readFileSync(join(__dirname, "../../../context/config/builtin_config.h"), "utf8");
  expect(config).toContain(`kUpdateEndpoint = "${UPDATE_MANIFEST_URL}"`);
  expect(header).toContain(`kVersion = "${APP_VERSION}"`);
  expect(UPDATE_MANIFEST_URL).toMatch(/^https:\/\/[^/]+\/desktop\/latest\.json$/);
});
