// @vitest-environment jsdom
// The pairing dialog under StrictMode with an in-memory relay socket, fake timers and fake host
// functions: each tab's state and failures, the QR channel's life, the local agent and the hand-over
// of a QR login's agents. Offers are sealed by the test peer's phone with Node's crypto.
import { StrictMode, act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PairingTarget } from "../../../ui/connection/pairing/pairingInput";
import type { QrLoginSession } from "../../../ui/connection/pairing/qrLogin";
import { PairingDialog, type PairingDialogProps } from "../../../ui/dialogs/pairing/PairingDialog";
import type { LocalAgentDetection } from "../../../ui/dialogs/pairing/localAgent";
import { phoneOffer, readDeskLogin } from "../../peer/phone";
import { FakeNetwork, flush } from "../connection/fakeTransport";
import { $, $$, click, mount, press, typeInto, type Mounted } from "../workspace/domHarness";

// Every session the dialog makes, so the phone can scan the one it shows.
const sessions = vi.hoisted(() => [] as QrLoginSession[]);
vi.mock("../../../ui/connection/pairing/qrLogin", async (original) => {
  const real = await original<typeof import("../../../ui/connection/pairing/qrLogin")>();
  return {
    ...real,
    generateQrLoginSession: (...args: Parameters<typeof real.generateQrLoginSession>) => {
      const session = real.generateQrLoginSession(...args);
      sessions.push(session);
      return session;
    },
  };
});

const NOT_FOUND: LocalAgentDetection = { found: false, source: "none", orvctlPath: null, directUrl: null, port: null, agentName: null };
const SPK = Buffer.alloc(32, 7).toString("base64url");
const agent = (name: string, ticket: string) => ({ ticket, relay: "wss://relay.example/ws", spk: SPK, agentName: name });

let mounted: Mounted | undefined;
let network: FakeNetwork;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  network = new FakeNetwork();
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.useRealTimers();
});

function props(overrides: Partial<PairingDialogProps> = {}): PairingDialogProps {
  return {
    onPairedTarget: vi.fn(async () => undefined),
    onClose: vi.fn(),
    openQrSocket: network.factory,
    detectLocalDaruvaFn: vi.fn(async () => NOT_FOUND),
    issueLocalTicketFn: vi.fn(async () => ({ ok: false, error: "orvctl not found" })),
    deviceName: "Тест",
    ...overrides,
  };
}

/** Lets microtasks and promise chains run inside act. */
async function settle(): Promise<void> {
  await act(async () => {
    await flush();
    await flush();
  });
}

async function open(p: PairingDialogProps): Promise<HTMLElement> {
  mounted = mount(
    <StrictMode>
      <PairingDialog {...p} />
    </StrictMode>,
  );
  await settle();
  return mounted.container;
}

const text = (el: HTMLElement, selector: string) => $(el, selector).textContent;
const tab = (el: HTMLElement, name: string) => $$(el, '[role="tab"]').find((t) => t.textContent?.startsWith(name))!;
const button = (el: HTMLElement, name: string) => $$(el, "button").find((b) => b.textContent === name)!;
const badge = (el: HTMLElement) => text(el, ".orv-ps-card-row .orv-ps-badge");
const advance = async (ms: number) => {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
};
const typeArea = (area: HTMLTextAreaElement, value: string) => {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")?.set?.call(area, value);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
};
const submit = async (el: HTMLElement) => {
  act(() => {
    $(el, "form").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  });
  await settle();
};

describe("PairingDialog frame and the code and link tabs", () => {
  it("keeps each tab's input across switches and shows the code in its display form", async () => {
    const el = await open(props());
    click(tab(el, "Код переноса"));
    const code = $(el, "#orv-transfer-code-input") as HTMLInputElement;
    typeInto(code, "abcd");
    expect(button(el, "Подключиться").hasAttribute("disabled")).toBe(true);
    typeInto(code, "abcd-2i3o45x9");
    expect(code.value).toBe("ABCD-2345");
    expect(button(el, "Подключиться").hasAttribute("disabled")).toBe(false);
    click(tab(el, "Ссылка orv://"));
    typeArea($(el, "#orv-link-textarea") as HTMLTextAreaElement, "orv://pair?ticket=ABCD2345");
    click(tab(el, "Код переноса"));
    expect(($(el, "#orv-transfer-code-input") as HTMLInputElement).value).toBe("ABCD-2345");
    click(tab(el, "Ссылка orv://"));
    expect(($(el, "#orv-link-textarea") as HTMLTextAreaElement).value).toBe("orv://pair?ticket=ABCD2345");
    expect(text(el, '[role="alert"]')).toBe("Не указан адрес сервера");
    expect(button(el, "Подключить").hasAttribute("disabled")).toBe(true);
  });

  it("shows the owner's errors and each tab's fallback for a failure that is not an error", async () => {
    const cases: [string, unknown, string][] = [
      ["code", new Error("agent_already_paired"), "agent_already_paired"],
      ["code", "nope", "Неверный 8-значный код переноса"],
      ["link", "nope", "Некорректная ссылка или JSON билета"],
      ["localhost", "nope", "Не удалось подключиться к локальному агенту"],
    ];
    for (const [mode, failure, shown] of cases) {
      const onPairedTarget = vi.fn(() => Promise.reject(failure));
      const el = await open(
        props({
          onPairedTarget,
          initialMode: mode as PairingDialogProps["initialMode"],
          initialLink: "orv://connect?server=ws://127.0.0.1:8790&ticket=ABCD2345",
          detectLocalDaruvaFn: async () => ({ ...NOT_FOUND, found: true, source: "port", port: 8790, directUrl: "ws://127.0.0.1:8790" }),
          issueLocalTicketFn: async () => ({
            ok: true,
            ticket: "ABCD2345",
            server: "ws://127.0.0.1:8790",
            deeplink: "orv://connect?server=ws%3A%2F%2F127.0.0.1%3A8790&ticket=ABCD2345",
          }),
        }),
      );
      if (mode === "code") typeInto($(el, "#orv-transfer-code-input") as HTMLInputElement, "ABCD2345");
      if (mode === "localhost") click(button(el, "Подключить локальный агент в 1 клик"));
      else await submit(el);
      await settle();
      expect(text(el, '[role="alert"]'), `${mode} ${String(failure)}`).toBe(shown);
      expect(onPairedTarget).toHaveBeenCalledTimes(1);
      mounted?.unmount();
    }
    mounted = undefined;
  });

  it("refuses the untouched custom relay, and trims a custom relay with spaces around it", async () => {
    const p = props();
    const el = await open(p);
    click(tab(el, "Код переноса"));
    typeInto($(el, "#orv-transfer-code-input") as HTMLInputElement, "ABCD2345");
    click(button(el, "Свой URL"));
    await submit(el);
    expect(text(el, '[role="alert"]')).toBe("Недопустимый адрес WebSocket");
    typeInto($(el, "#orv-custom-relay-url") as HTMLInputElement, "  wss://mine.example/ws ");
    await submit(el);
    expect(p.onPairedTarget).toHaveBeenCalledWith(expect.objectContaining({ ticket: "ABCD2345", server: "wss://mine.example/ws", room: "pair-ABCD2345" }));
  });

  it("closes on Escape (default prevented), the backdrop and the close button, not on a click inside", async () => {
    const p = props();
    const el = await open(p);
    click($(el, ".orv-ps-header h2"));
    expect(p.onClose).not.toHaveBeenCalled();
    expect(press(document.body, "Escape")).toBe(true);
    click($(el, ".orv-ps-backdrop"));
    click($(el, ".orv-ps-close-btn"));
    expect(p.onClose).toHaveBeenCalledTimes(3);
  });
});

describe("what a pairing protects", () => {
  const note = (el: HTMLElement) => el.querySelector(".orv-pairing-security-note")?.textContent ?? null;

  it("says plainly when a code or a link without the agent's key is not end-to-end", async () => {
    const el = await open(props({ initialMode: "code" }));
    expect(note(el)).toContain("не защищено сквозным шифрованием");
    expect(el.textContent).not.toContain("Конечное E2EE");
    click(tab(el, "Ссылка orv://"));
    const area = $(el, "#orv-link-textarea") as HTMLTextAreaElement;
    typeArea(area, "orv://pair?ticket=ABCD2345&relay=wss://relay.example/ws");
    expect(note(el)).toContain("ключ устройства проходит через сервер в открытом виде");
    typeArea(area, `orv://pair?ticket=ABCD2345&relay=wss://relay.example/ws&spk=${SPK}`);
    expect(note(el)).toBeNull();
  });

  it.each([
    ["a public ws:// server asks first; cancelling pairs nothing", "ws://203.0.113.5:8790/ws", "cancel", 0],
    ["a public ws:// server pairs once the warning is confirmed", "ws://agent.example.com/ws", "confirm", 1],
    ["a private ws:// address pairs at once", "ws://192.168.1.20:8790", "none", 1],
    ["a loopback ws:// address pairs at once", "ws://127.0.0.1:8790", "none", 1],
    ["a wss:// server pairs at once", "wss://agent.example.com/ws", "none", 1],
  ])("%s", async (_case, server, answer, pairings) => {
    const p = props({ initialMode: "link", initialLink: `orv://connect?server=${encodeURIComponent(server)}&ticket=ABCD2345` });
    const el = await open(p);
    await submit(el);
    const warning = el.querySelector('[role="alertdialog"]');
    expect(warning !== null).toBe(answer !== "none");
    if (answer !== "none") {
      expect(warning!.textContent).toContain(server);
      expect(p.onPairedTarget).not.toHaveBeenCalled();
      click(button(el, answer === "confirm" ? "Всё равно подключить" : "Отмена"));
      await settle();
      expect(el.querySelector('[role="alertdialog"]')).toBeNull();
    }
    expect(p.onPairedTarget).toHaveBeenCalledTimes(pairings);
    if (pairings > 0) expect(p.onPairedTarget).toHaveBeenCalledWith(expect.objectContaining({ server }));
  });

  it("a custom relay over public ws:// asks too", async () => {
    const p = props({ initialMode: "code" });
    const el = await open(p);
    typeInto($(el, "#orv-transfer-code-input") as HTMLInputElement, "ABCD2345");
    click(button(el, "Свой URL"));
    typeInto($(el, "#orv-custom-relay-url") as HTMLInputElement, "ws://relay.example.net/ws");
    await submit(el);
    expect(el.querySelector('[role="alertdialog"]')?.textContent).toContain("ws://relay.example.net/ws");
    expect(p.onPairedTarget).not.toHaveBeenCalled();
  });
});

describe("the QR tab's channel", () => {
  it("opens one channel under StrictMode and shows connecting, then waiting, with the countdown", async () => {
    const el = await open(props());
    expect(network.sockets).toHaveLength(1);
    expect(badge(el)).toBe("Подключение к Relay RU...");
    expect(text(el, ".orv-qr-countdown")).toBe("2:00");
    expect(text(el, ".orv-qr-room")).toMatch(/^desk-[A-Za-z0-9_-]{27}$/);
    act(() => network.last.open());
    expect(badge(el)).toBe("Ожидание сканирования · Relay RU");
    await advance(61_000);
    expect(text(el, ".orv-qr-countdown")).toBe("0:59");
  });

  it("expires after 120 s under the overlay, and a refresh or another relay gives a new session", async () => {
    const el = await open(props());
    const firstRoom = text(el, ".orv-qr-room");
    await advance(120_000);
    expect(badge(el)).toBe("Срок действия QR истёк");
    expect($(el, ".orv-qr-wrap").className).toBe("orv-qr-wrap is-expired");
    expect(text(el, ".orv-qr-expired-overlay strong")).toBe("QR-код истёк");
    expect(text(el, '[role="alert"]')).toBe("Срок действия QR истёк");
    click($(el, ".orv-qr-expired-overlay button"));
    await settle();
    expect(text(el, ".orv-qr-countdown")).toBe("2:00");
    expect(text(el, ".orv-qr-room")).not.toBe(firstRoom);
    expect(network.sockets).toHaveLength(2);
    expect(el.querySelector('[role="alert"]')).toBeNull();
    const secondRoom = text(el, ".orv-qr-room");
    click(button(el, "SE"));
    await settle();
    expect(badge(el)).toBe("Подключение к Relay SE...");
    expect(text(el, ".orv-qr-room")).not.toBe(secondRoom);
    expect(network.sockets).toHaveLength(3);
    expect(network.sockets[1]!.closedWith).not.toBeNull();
  });

  it("counts a new session from its full two minutes in every frame, however long ago the last tick was", async () => {
    const el = await open(props());
    await advance(120_600);
    // every text the countdown held while the refresh was drawn, and the one it holds after
    const texts: string[] = [];
    const seen = new MutationObserver((records) =>
      records.forEach((record) => texts.push(record.oldValue ?? "", ...[...record.removedNodes, ...record.addedNodes].map((node) => node.textContent ?? ""))),
    );
    seen.observe(el, { subtree: true, childList: true, characterData: true, characterDataOldValue: true });
    click($(el, ".orv-qr-expired-overlay button"));
    await settle();
    seen.disconnect();
    const shown = [...texts, text(el, ".orv-qr-countdown") ?? ""].filter((t) => /^\d+:\d\d$/.test(t));
    expect(shown).toContain("2:00");
    expect(shown.filter((t) => t.startsWith("2:") && t !== "2:00")).toEqual([]);
  });

  it("after leaving the tab and returning, the used session reports itself until refreshed", async () => {
    const el = await open(props());
    act(() => network.last.open());
    click(tab(el, "Код переноса"));
    expect(network.last.closedWith).not.toBeNull();
    click(tab(el, "QR с экрана"));
    await settle();
    expect(badge(el)).toBe("Ошибка канала релея");
    expect(text(el, '[role="alert"]')).toBe("Сессия QR уже использована");
    expect(network.sockets).toHaveLength(1);
    click(button(el, "Обновить QR"));
    await settle();
    expect(network.sockets).toHaveLength(2);
    expect(badge(el)).toBe("Подключение к Relay RU...");
  });

  it("keeps the channel open when the owner re-renders with new callbacks", async () => {
    const el = await open(props());
    act(() => network.last.open());
    for (let i = 0; i < 3; i += 1) {
      mounted!.rerender(
        <StrictMode>
          <PairingDialog {...props({ onPairedTarget: vi.fn(async () => undefined) })} />
        </StrictMode>,
      );
      await advance(1000);
    }
    expect(network.sockets).toHaveLength(1);
    expect(network.last.closedWith).toBeNull();
    expect(badge(el)).toBe("Ожидание сканирования · Relay RU");
  });
});

describe("the QR hand-over", () => {
  /** The phone scans the session the tab shows and hands over the agents. */
  const scan = async (el: HTMLElement, agents: unknown[]) => {
    const session = sessions.find((each) => each.room === text(el, ".orv-qr-room"));
    if (!session) throw new Error("the shown session was not made");
    act(() => network.last.open());
    act(() => network.last.receive(phoneOffer(readDeskLogin(session.uri), agents)));
    await settle();
  };

  it("pairs every agent in order; an already paired one counts as there, a failing one is reported by name", async () => {
    const outcomes: Record<string, unknown> = { BBBB2345: new Error("agent_already_paired"), CCCC2345: new Error("pairing_timeout") };
    const paired: string[] = [];
    const onPairedTarget = vi.fn(async (target: PairingTarget) => {
      paired.push(target.ticket);
      if (outcomes[target.ticket]) throw outcomes[target.ticket];
    });
    const el = await open(props({ onPairedTarget }));
    await scan(el, [agent("А", "AAAA2345"), agent("Б", "BBBB2345"), agent("В", "CCCC2345"), agent("Г", "DDDD2345")]);
    expect(paired).toEqual(["AAAA2345", "BBBB2345", "CCCC2345", "DDDD2345"]);
    expect(badge(el)).toBe("Ошибка канала релея");
    expect(text(el, '[role="alert"]')).toBe("«В»: pairing_timeout");
  });

  it("stops at a full agent list and, once the dialog has gone, reports to the owner", async () => {
    let closeNow: () => void = () => undefined;
    const onPairingFailures = vi.fn();
    const onPairedTarget = vi.fn(async (target: PairingTarget) => {
      if (target.ticket === "AAAA2345") {
        closeNow();
        return;
      }
      throw new Error("max_agents_reached");
    });
    const el = await open(props({ onPairedTarget, onPairingFailures }));
    closeNow = () => mounted?.unmount();
    await scan(el, [agent("А", "AAAA2345"), agent("Б", "BBBB2345"), agent("В", "CCCC2345")]);
    mounted = undefined;
    expect(onPairedTarget).toHaveBeenCalledTimes(2);
    expect(onPairingFailures).toHaveBeenCalledWith([
      { label: "«Б»", message: "max_agents_reached" },
      { label: "«В»", message: "max_agents_reached" },
    ]);
  });
});

describe("the local agent", () => {
  const found = (d: Partial<LocalAgentDetection>): LocalAgentDetection => ({ ...NOT_FOUND, found: true, ...d });

  it("shows a found agent, a port-only agent and no agent", async () => {
    const cases: [LocalAgentDetection, string[], boolean][] = [
      [
        found({ source: "orvctl", orvctlPath: "/h/.daruva/plugins/orv-platform/orvctl.py" }),
        ["Источникorvctl", "Утилита orvctl.py/h/.daruva/plugins/orv-platform/orvctl.py"],
        true,
      ],
      [
        found({ source: "port", port: 8790, directUrl: "ws://127.0.0.1:8790" }),
        ["Источникport", "Прямой адресws://127.0.0.1:8790", "Локальный порт:8790"],
        true,
      ],
      [NOT_FOUND, [], false],
    ];
    for (const [detection, rows, isFound] of cases) {
      const el = await open(props({ detectLocalDaruvaFn: async () => detection }));
      expect(!!el.querySelector(".orv-ps-card.is-highlight"), detection.source).toBe(isFound);
      expect(tab(el, "Localhost").textContent).toBe(isFound ? "Localhost 1-ClickНайден" : "Localhost 1-Click");
      click(tab(el, "Localhost"));
      expect($$(el, ".orv-qr-info-row").map((row) => row.textContent)).toEqual(rows);
      if (!isFound) expect(text(el, ".orv-ps-alert")).toContain("~/.daruva/plugins/orv-platform/orvctl.py");
      mounted?.unmount();
    }
    mounted = undefined;
  });

  it("shows a ticket error in the local tab only, also when started from the card", async () => {
    const el = await open(props({ detectLocalDaruvaFn: async () => found({ source: "port", port: 8790, directUrl: "ws://127.0.0.1:8790" }) }));
    click($(el, ".orv-ps-card.is-highlight button"));
    await settle();
    expect(el.querySelector('[role="alert"]')).toBeNull();
    click(tab(el, "Localhost"));
    expect(text(el, '[role="alert"]')).toBe("orvctl not found");
  });

  it("a detection that fails with something other than an error says so and counts as not found", async () => {
    const el = await open(props({ initialMode: "localhost", detectLocalDaruvaFn: () => Promise.reject("down") }));
    expect(text(el, '[role="alert"]')).toBe("Не удалось проверить локальный Daruva");
    expect(el.querySelector(".is-highlight")).toBeNull();
  });
});
