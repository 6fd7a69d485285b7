// @vitest-environment jsdom
// The main window's root over a real desktop controller with recording agent connections, the fake
// host, and recording stand-ins for the screens it mounts (their props are what is checked, and their
// callbacks are called as the screens would).
import { PAGE_RESTARTED_MEMORY_NOTE, PAGE_RESTARTED_NOTE } from "../../../ui/app/pageRestart";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import type { NativeBridge } from "../../../ui/state/host/nativeBridge";
import { AppRoot } from "../../../ui/app/AppRoot";
import type { WorkspaceShellProps } from "../../../ui/workspace/WorkspaceShell";
import { runWorkspaceAction, type ActionDeps, type WorkspaceActionId } from "../../../ui/workspace/workspaceActions";
import { checkDeepLink, windowModeFromSearch } from "../../../ui/app/windowMode";
import { installFakeHost, type FakeHost } from "../../support/fakeHost";
import { $, $$, click, mount, type Mounted } from "../workspace/domHarness";
import { ready } from "../state/liveVoiceFixture";
import { passThroughEvent } from "../state/poolFakes";
import { appWorld, PIN_HASH, type AppWorld } from "./appFixture";
import { PAIRING_ERRORS } from "../../../ui/connection/pairing/pairingInput";
import { poolOf } from "../../../ui/state/controllerInternals";

type Props = Record<string, unknown>;

const screens = vi.hoisted(() => ({
  shell: null as Props | null,
  inspector: null as Props | null,
  picker: null as Props | null,
  locked: null as Props | null,
  pairing: [] as Props[],
  channels: null as Props | null,
  order: [] as string[],
}));

vi.mock("../../../ui/workspace/WorkspaceShell", () => ({
  WorkspaceShell: (props: WorkspaceShellProps) => {
    // the groups laid flat, so the cases read every prop by its own name (the actions' `deps` among them)
    const { conversation, handlers, inspector, appearance, ...rest } = props;
    screens.shell = { ...conversation, ...handlers, ...appearance, ...rest, inspectorOpen: inspector?.open, onInspectorOpenChange: inspector?.onOpenChange };
    const context = { width: 380, activeAgent: null, activeSession: null, selectedArtifact: null, onSelectArtifact: () => undefined, onClose: () => undefined };
    return inspector?.open && inspector.render ? <>{inspector.render(context)}</> : <div data-screen="shell" />;
  },
}));
vi.mock("../../../ui/workspace/inspector/ArtifactInspector", () => ({
  ArtifactInspector: (props: Props) => {
    screens.inspector = props;
    return <div data-screen="inspector" />;
  },
}));
vi.mock("../../../ui/dialogs/pairing/PairingDialog", () => ({
  PairingDialog: (props: Props) => {
    screens.pairing.push(props);
    return <div data-screen="pairing" />;
  },
}));
vi.mock("../../../ui/dialogs/ModelPicker", () => ({
  ModelPicker: (props: Props) => {
    screens.picker = props;
    return null;
  },
}));
vi.mock("../../../ui/dialogs/channels/ChannelsDrawer", () => ({
  ChannelsDrawer: (props: Props) => {
    screens.channels = props;
    return <div data-screen="channels" />;
  },
}));
vi.mock("../../../ui/dialogs/AppLockScreen", () => ({
  AppLockScreen: (props: Props) => {
    screens.locked = props;
    return <div data-screen="locked" />;
  },
}));
/** The world's host, noting the first subscription to each host event and the first tray summary. */
function notedHost(host: NativeBridge): NativeBridge {
  const note = (step: string) => void (screens.order.includes(step) || screens.order.push(step));
  return {
    ...host,
    listenNative: (event, handler) => {
      note(`listen ${event}`);
      return host.listenNative(event, handler);
    },
    updateTrayStatus: (summary) => {
      note("tray");
      return host.updateTrayStatus(summary);
    },
  };
}

const LINK_A = "orv://pair?ticket=ABCD2345&relay=wss%3A%2F%2Frelay.example%2Fws&agentName=A";
const LINK_B = "orv://connect?server=ws%3A%2F%2F127.0.0.1%3A8790&ticket=EFGH2345";

let mounted: Mounted | undefined;
let host: FakeHost;

beforeEach(() => {
  screens.shell = screens.inspector = screens.picker = screens.locked = screens.channels = null;
  screens.pairing = [];
  screens.order = [];
  host = installFakeHost({ listening: true, answers: { update_tray_status: { value: null }, keyring_key_on_disk: { value: false } } });
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  host.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

/**
 * Lets the host's answers (each one a task away) and React's rendering run until `ready` holds;
 * fails after `timeoutMs`. How many turns that takes depends on the machine's load.
 */
async function settleUntil(ready: () => boolean, timeoutMs = 10_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!ready()) {
    if (Date.now() > deadline) throw new Error(`not there after ${timeoutMs} ms`);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 1));
    });
  }
}

async function render(world: AppWorld, search = ""): Promise<HTMLElement> {
  mounted = mount(<AppRoot env={{ ...world.env, host: notedHost(world.env.host) }} search={search} />);
  await settle();
  return mounted.container;
}

/** Calls a screen's callback inside React's act, as a user's action does. */
const NO_PANELS = { toggleSidebar() {}, toggleInspector() {}, togglePalette() {}, openSearch() {} };

/** Runs the workspace's action `id` through its table entry, on the deps the window gave the shell. */
function runAction(id: WorkspaceActionId): void {
  const deps = screens.shell?.deps as ActionDeps | undefined;
  if (!deps) throw new Error("no shell");
  act(() => runWorkspaceAction(id, { ...deps, ...NO_PANELS }));
}

function call(props: Props | null, name: string, ...args: unknown[]): unknown {
  const callback = props?.[name] as ((...a: unknown[]) => unknown) | undefined;
  if (!callback) throw new Error(`no ${name}`);
  let answer: unknown;
  act(() => {
    answer = callback(...args);
  });
  return answer;
}

async function hostEvent(event: string, payload: unknown): Promise<void> {
  await act(async () => {
    await host.emit(event, payload);
  });
  await settle();
}

const lastPairing = () => screens.pairing.at(-1);
const frameEvent = passThroughEvent;

describe("the main window's start", () => {
  it("boots the controller, then takes the launcher channel, the host's events and the tray, in that order", async () => {
    const world = await appWorld(["a"]);
    await render(world);
    expect(world.order).toEqual(["controller", "boot", "launcher"]);
    expect(screens.order).toEqual(["listen orv://deep-link", "listen orv://live-voice", "listen orv://page-restarted", "tray", "listen orv://vault-key"]);
    expect(world.controller.booted).toBe(true);
    expect(screens.shell?.agents).toEqual([expect.objectContaining({ id: "a", name: "Агент a", online: false })]);
    // Before the boot the list is empty; the booted agents are announced again.
    expect(world.posted.map((message) => ("agents" in message ? message.agents.map((agent) => agent.id) : message))).toEqual([[], ["a"]]);
  });

  it("refuses a pairing link whose server carries a user part in the alert strip, and opens no dialog", async () => {
    const world = await appWorld(["a"]);
    const el = await render(world);
    await hostEvent("orv://deep-link", `orv://connect?ticket=ABCD2345&server=${encodeURIComponent("ws://relay.example@203.0.113.9/ws")}`);
    expect(screens.pairing).toHaveLength(0);
    expect($(el, '[role="alert"]').textContent).toBe(`Ссылка сопряжения отклонена: ${PAIRING_ERRORS.userInfo} ×`);
  });

  it.each([
    [{ reason: "crashed" }, PAGE_RESTARTED_NOTE],
    [{ reason: "terminated" }, PAGE_RESTARTED_NOTE],
    [{ reason: "memory" }, PAGE_RESTARTED_MEMORY_NOTE],
    [null, PAGE_RESTARTED_NOTE],
    ["memory", PAGE_RESTARTED_NOTE],
  ])("says once in the alert strip that the host loaded the page again (%j)", async (payload, note) => {
    const world = await appWorld(["a"]);
    const el = await render(world);
    expect(el.querySelector('[role="alert"]')).toBeNull();
    await hostEvent("orv://page-restarted", payload);
    expect($(el, '[role="alert"]').textContent).toBe(`${note} ×`);
    click($(el, '[role="alert"]'));
    expect(el.querySelector('[role="alert"]')).toBeNull();
    expect(screens.shell).not.toBeNull();
  });

  it("shows a failed boot in the alert strip as the error's kind and message, and a click empties it", async () => {
    const world = await appWorld(["a"]);
    world.controller.boot = () => Promise.reject(new TypeError("index unreadable"));
    const el = await render(world);
    expect($(el, '[role="alert"]').textContent).toBe("TypeError: index unreadable ×");
    click($(el, '[role="alert"]'));
    expect(el.querySelector('[role="alert"]')).toBeNull();
    expect(screens.shell).not.toBeNull();
  });

  it("tells the workspace the agents are loading until the boot has read the store, and not after a failed boot", async () => {
    const world = await appWorld(["a"]);
    const boot = world.controller.boot.bind(world.controller);
    let finish: (outcome: "read" | "failed") => void = () => undefined;
    world.controller.boot = () =>
      new Promise<void>((resolve, reject) => {
        finish = (outcome) => {
          if (outcome === "read") boot().then(resolve, reject);
          else reject(new Error("store unreadable"));
        };
      });
    await render(world);
    expect(screens.shell).toMatchObject({ agents: [], agentsLoading: true });
    await act(async () => finish("read"));
    await settle();
    expect(screens.shell).toMatchObject({ agents: [expect.objectContaining({ id: "a" })], agentsLoading: false });

    mounted?.unmount();
    const failing = await appWorld([]);
    failing.controller.boot = () =>
      new Promise<void>((_resolve, reject) => {
        finish = () => reject(new Error("store unreadable"));
      });
    await render(failing);
    expect(screens.shell).toMatchObject({ agentsLoading: true });
    await act(async () => finish("failed"));
    await settle();
    expect(screens.shell).toMatchObject({ agents: [], agentsLoading: false });
  });

  it("in the quick-launcher window boots nothing and shows neither the workspace nor a dialog", async () => {
    const world = await appWorld(["a"]);
    await render(world, "?window=quick-launcher");
    await hostEvent("orv://deep-link", LINK_A);
    expect([screens.shell, screens.pairing.length, world.controller.booted]).toEqual([null, 0, false]);
  });
});

describe("the lock", () => {
  it("starts locked with a PIN hash, keeps a pairing link for after the unlock, ignores refused links, and lists no agent to the launcher until unlocked", async () => {
    const world = await appWorld(["a"], { appLockEnabled: true, appLockPinHash: PIN_HASH });
    await render(world);
    expect(screens.shell).toBeNull();
    expect(screens.locked).toMatchObject({ locked: true, pinHash: PIN_HASH });
    await hostEvent("orv://deep-link", "orv://desk-login?v=1&room=x");
    await hostEvent("orv://deep-link", LINK_A);
    expect([screens.shell, screens.pairing.length]).toEqual([null, 0]);
    const announced = () => world.posted.flatMap((message) => ("agents" in message ? [message.agents.map((agent) => agent.id)] : []));
    expect(announced().at(-1)).toEqual([]);

    call(screens.locked, "onUnlock");
    expect(announced().at(-1)).toEqual(["a"]);
    expect(lastPairing()).toMatchObject({ initialMode: "link", initialLink: LINK_A });
    await hostEvent("orv://deep-link", LINK_B);
    expect(lastPairing()).toMatchObject({ initialLink: LINK_B });
  });

  it("locks after the idle time, which closes the open dialog; the tray is still told while locked", async () => {
    vi.useFakeTimers();
    const world = await appWorld(["a"], { appLockEnabled: true, appLockTimeoutMin: 1, appLockPinHash: PIN_HASH });
    await render(world);
    call(screens.locked, "onUnlock");
    runAction("open-pairing");
    expect(screens.pairing).toHaveLength(1);
    act(() => void vi.advanceTimersByTime(45_000));
    act(() => void world.activity.dispatchEvent(new Event("keydown")));
    act(() => void vi.advanceTimersByTime(45_000));
    expect(screens.locked).not.toBeNull();
    screens.locked = null;
    act(() => void vi.advanceTimersByTime(15_000));
    expect(screens.locked).toMatchObject({ locked: true });

    act(() => world.connect("a"));
    expect(host.callsOf("update_tray_status").at(-1)).toEqual({ summary: expect.objectContaining({ onlineCount: 1 }) });
    screens.pairing = [];
    call(screens.locked, "onUnlock");
    expect(screens.pairing).toHaveLength(0);
  });
});

describe("the tray", () => {
  it("sends the counts at start (before the boot) and when they change, not for every change of a conversation", async () => {
    const world = await appWorld(["a", "b"]);
    await render(world);
    act(() => world.connect("b"));
    act(() => world.event("b", frameEvent("approval", { id: "ap1", description: "Удалить?", choices: [{ label: "Да", data: "ap1:once" }] })));
    act(() => world.event("b", frameEvent("typing", {})));
    expect(host.callsOf("update_tray_status").map((args) => args.summary)).toEqual([
      { totalCount: 0, onlineCount: 0, unreadCount: 0, pendingApprovals: 0, liveCallActive: false },
      { totalCount: 2, onlineCount: 0, unreadCount: 0, pendingApprovals: 0, liveCallActive: false },
      { totalCount: 2, onlineCount: 1, unreadCount: 0, pendingApprovals: 0, liveCallActive: false },
      { totalCount: 2, onlineCount: 1, unreadCount: expect.any(Number), pendingApprovals: 1, liveCallActive: false },
    ]);
  });
});

describe("the live call", () => {
  const live = (frame: unknown) => ({ type: "live", frame }) as SocketEvent;
  const starts = (world: AppWorld) => world.socket("a").live.filter((frame) => frame.t === "live.start");
  const trayCall = () => (host.callsOf("update_tray_status").at(-1)?.summary as { liveCallActive?: boolean } | undefined)?.liveCallActive;
  const answerAudio = () => {
    for (const cmd of ["audio_start", "audio_stop", "audio_flush_playback"]) host.respond(cmd, { value: null });
  };

  it("the tray's voice item calls the active agent; header and tray show the call once ready; closing the window ends it", async () => {
    answerAudio();
    const world = await appWorld(["a", "b"]);
    await render(world);
    act(() => world.connect("a", ["history", "live_v1"]));
    await hostEvent("orv://live-voice", null);
    // the call asks the agent once the host has opened its audio, a task or more later
    await settleUntil(() => starts(world).length > 0);
    expect(host.callsOf("audio_start")).toHaveLength(1);
    const [start] = starts(world);
    expect(start).toMatchObject({ t: "live.start" });
    act(() => world.event("a", live(ready(start?.t === "live.start" ? start.request_id : ""))));
    await settleUntil(() => trayCall() === true);
    expect([screens.shell?.liveVoiceActive, trayCall()]).toEqual([true, true]);
    // a second request only opens the call again
    await hostEvent("orv://live-voice", null);
    expect(starts(world)).toHaveLength(1);
    // the call owns the live voice: no other agent may take it
    expect(poolOf(world.controller).acquireLiveVoice("b")).toBe(false);

    mounted?.unmount();
    mounted = undefined;
    await settleUntil(() => host.callsOf("audio_stop").length > 0);
    expect(host.callsOf("audio_stop")).toHaveLength(1);
    expect(world.socket("a").live.at(-1)).toMatchObject({ t: "live.stop", reason: "user" });
    expect(poolOf(world.controller).acquireLiveVoice("b")).toBe(true);
  });

  it("the overlay's audio check shows the call's own level, on the overlay's scale, whatever frames the host sends", async () => {
    answerAudio();
    const world = await appWorld(["a"]);
    const el = await render(world);
    act(() => world.connect("a", ["history", "live_v1"]));
    await hostEvent("orv://live-voice", null);
    await settleUntil(() => starts(world).length > 0);
    const [start] = starts(world);
    act(() => world.event("a", live(ready(start?.t === "live.start" ? start.request_id : ""))));
    // the call takes capture frames once it listens, after the host has answered its start
    await settleUntil(() => el.querySelector(".orv-voice-status-line")?.textContent?.includes("Слушает") === true);
    click($$(el, ".orv-voice-backdrop button").find((button) => button.textContent?.includes("AudioCheck")) as HTMLElement);
    const frame = { seq: 1, samples: 320, sampleRate: 16000, pcm16Base64: btoa("\u0002".repeat(640)), peak: 0.1, rms: 0.1, vadActive: true };
    await hostEvent("orv://audio-capture", frame);
    // the call reads the frame as min(1, 8·rms); the host's raw reading of it would be "-20.0 дБ"
    expect($(el, ".orv-ac-meter-db").textContent).toBe("-1.9 дБ");
    await hostEvent("orv://audio-capture", { ...frame, seq: 2 });
    expect($(el, ".orv-ac-meter-db").textContent).toBe("-1.9 дБ");
  });

  it("a call whose microphone does not open says why in Russian beside the code", async () => {
    // neither the host's engine nor the page's audio opens a microphone here
    const world = await appWorld(["a"]);
    const el = await render(world);
    act(() => world.connect("a", ["history", "live_v1"]));
    await hostEvent("orv://live-voice", null);
    await settleUntil(() => el.querySelector(".orv-voice-error-banner") !== null);
    expect($(el, ".orv-voice-error-banner").textContent).toBe(
      "PERMISSION_DENIED — Микрофон не открылся: его нет, доступ к нему запрещён или он занят другой программой.",
    );
  });

  it("asks to connect the agent when it is offline, and starts nothing", async () => {
    const world = await appWorld(["a"]);
    const el = await render(world);
    runAction("toggle-voice");
    await settle();
    expect($(el, '[role="alert"]').textContent).toBe("Для звонка подключите агента ×");
    expect([host.callsOf("audio_start"), starts(world)]).toEqual([[], []]);
  });

  it("ignores the tray's request while locked", async () => {
    answerAudio();
    const world = await appWorld(["a"], { appLockEnabled: true, appLockPinHash: PIN_HASH });
    await render(world);
    act(() => world.connect("a", ["live_v1"]));
    await hostEvent("orv://live-voice", null);
    expect([host.callsOf("audio_start"), starts(world)]).toEqual([[], []]);
    expect(poolOf(world.controller).acquireLiveVoice("a")).toBe(true);
  });
});

describe("the Telegram login poll", () => {
  it("polls every two seconds while the channels dialog is open for an online agent with a pending login; a failed poll does not stop it", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const world = await appWorld(["a"]);
    await render(world);
    act(() => world.connect("a"));
    act(() => world.event("a", frameEvent("channels_result", { channels: [], tg_auth: { login_id: "L1", step: "qr", qr_url: "tg://login?token=x" } })));
    const socket = world.socket("a");
    socket.pollFailures = 1;
    runAction("open-channels");
    expect(socket.calls).toContain("channels_list");
    const polls = () => socket.direct.filter((entry) => entry.startsWith("poll:"));
    act(() => void vi.advanceTimersByTime(1999));
    expect(polls()).toEqual([]);
    act(() => void vi.advanceTimersByTime(1));
    expect(polls()).toEqual(["poll:L1"]);
    expect(warn).toHaveBeenCalledWith("telegram login poll failed", expect.any(Error));
    act(() => void vi.advanceTimersByTime(2000));
    expect(polls()).toEqual(["poll:L1", "poll:L1"]);

    runAction("open-pairing");
    act(() => void vi.advanceTimersByTime(6000));
    expect(polls()).toHaveLength(2);
  });
});

describe("the channels drawer", () => {
  const FORM = {
    email: "ivan@example.org",
    label: "Работа",
    imapHost: "imap.example.org",
    imapPort: 993,
    smtpHost: "smtp.example.org",
    smtpPort: 465,
    appPassword: "abcd",
  };

  it("is mounted with the workspace, opens for an online agent and shows its reported channels", async () => {
    const world = await appWorld(["a"]);
    const el = await render(world);
    expect(screens.channels).toMatchObject({ open: false, accounts: [], approvalMode: "chat" });
    act(() => world.connect("a"));
    runAction("open-channels");
    expect(world.socket("a").calls).toContain("channels_list");
    act(() =>
      world.event(
        "a",
        frameEvent("channels_result", {
          send_approval_mode: "always",
          channels: [
            { id: "m1", label: "Работа", kind: "mail", enabled: true, status: "ok", email: "ivan@example.org" },
            { id: "s1", label: "SMS", kind: "sms", enabled: true, status: "ok" },
          ],
          wa_pair: { connected: false, pairing_code: "abcd1234" },
        }),
      ),
    );
    expect(screens.channels).toMatchObject({
      open: true,
      approvalMode: "always",
      accounts: [
        expect.objectContaining({ id: "m1", kind: "mail", status: "connected", detail: "ivan@example.org" }),
        expect.objectContaining({ id: "wa-login", kind: "whatsapp", status: "pending_qr", code8: "abcd1234" }),
      ],
    });
    call(screens.channels, "onClose");
    expect(screens.channels?.open).toBe(false);
    expect($(el, '[data-screen="channels"]')).not.toBeNull();
  });

  it("turns every action into one request of the active agent's connection", async () => {
    const world = await appWorld(["a"]);
    await render(world);
    act(() => world.connect("a"));
    runAction("open-channels");
    call(screens.channels, "onAddMailAccount", FORM);
    call(screens.channels, "onTestMailAccount", "m1");
    call(screens.channels, "onRemoveAccount", "m1");
    call(screens.channels, "onStartTelegramLogin");
    call(screens.channels, "onSubmitTelegram2fa", "L1", " pw ");
    call(screens.channels, "onStartWhatsAppQr");
    call(screens.channels, "onRequestWhatsAppCode", "+79991234567");
    call(screens.channels, "onChangeApprovalMode", "voice");
    expect(world.socket("a").direct).toEqual([
      'mail_save:{"provider":"custom","label":"Работа","email":"ivan@example.org","password":"abcd","imap_host":"imap.example.org","imap_port":993,"smtp_host":"smtp.example.org","smtp_port":465}',
      'mail_test:{"id":"m1"}',
      "remove:m1",
      "tg_start:0",
      'tg_verify:{"login_id":"L1","password":" pw "}',
      'wa_start:{"mode":"qr"}',
      'wa_start:{"mode":"code","phone":"+79991234567"}',
    ]);
    expect(world.socket("a").calls).toContain("channel_approval_mode_set:voice");
  });

  it("fails every action when there is no agent connection, so nothing is announced as sent", async () => {
    const world = await appWorld([]);
    await render(world);
    for (const [name, ...args] of [
      ["onAddMailAccount", FORM],
      ["onSubmitTelegram2fa", "L1", "pw"],
      ["onRequestWhatsAppCode", "+79991234567"],
      ["onRemoveAccount", "m1"],
    ] as const) {
      expect(() => call(screens.channels, name, ...args), name).toThrow("Агент не подключён");
    }
    expect(() => call(screens.channels, "onChangeApprovalMode", "voice")).toThrow("Агент не подключён");
  });

  it("is unmounted by a lock and mounted afresh after the unlock", async () => {
    vi.useFakeTimers();
    const world = await appWorld(["a"], { appLockEnabled: true, appLockTimeoutMin: 1, appLockPinHash: PIN_HASH });
    const el = await render(world);
    call(screens.locked, "onUnlock");
    expect($(el, '[data-screen="channels"]')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(61_000));
    expect(el.querySelector('[data-screen="channels"]')).toBeNull();
    call(screens.locked, "onUnlock");
    expect(screens.channels?.open).toBe(false);
  });
});

describe("the inspector's session files", () => {
  const item = (id: string, session: string, extra: Record<string, unknown> = {}) => ({
    id,
    session_key: session,
    role: "assistant",
    created_ts: 10,
    attachment: { name: `${id}.txt`, mime: "text/plain", size: 5 },
    ...extra,
  });

  it("reads the pages until a cursor repeats, keeping the open session's available files", async () => {
    const world = await appWorld(["a"]);
    await render(world);
    act(() => world.connect("a", ["archive_list_v1"]));
    // the screens read the slot through the snapshot, which follows the pool's changes
    const slot = poolOf(world.controller).getSlot("a")!;
    slot.state.openedSession = "s1";
    act(() => poolOf(world.controller).changed(slot));
    const socket = world.socket("a");
    const pages: Record<string, Record<string, unknown>> = {
      null: {
        items: [item("f1", "s1", { role: "user" }), item("f2", "s2"), item("f3", "s1", { attachment: { name: "x", available: false } })],
        next_cursor: "c1",
      },
      c1: { items: [item("f4", "s1")], next_cursor: "c1" },
    };
    socket.archivePages = async (cursor) => pages[String(cursor)]!;
    call(screens.shell, "onInspectorOpenChange", true);
    await settle();
    expect(socket.direct).toEqual(["archive:null", "archive:c1"]);
    expect(screens.inspector?.files).toEqual([
      { id: "f1", name: "f1.txt", mime: "text/plain", sizeBytes: 5, direction: "out", createdAt: 10_000 },
      { id: "f4", name: "f4.txt", mime: "text/plain", sizeBytes: 5, direction: "in", createdAt: 10_000 },
    ]);
  });

  it("drops a listing overtaken by a change, and shows a failure only when it was not overtaken", async () => {
    const world = await appWorld(["a"]);
    const el = await render(world);
    act(() => world.connect("a", ["archive_list_v1"]));
    const socket = world.socket("a");
    const waiting: ((page: Record<string, unknown>) => void)[] = [];
    const failing: ((error: Error) => void)[] = [];
    socket.archivePages = () => new Promise((resolve, reject) => void (waiting.push(resolve), failing.push(reject)));
    call(screens.shell, "onInspectorOpenChange", true);
    call(screens.shell, "onInspectorOpenChange", false);
    call(screens.shell, "onInspectorOpenChange", true);
    await settle();
    expect(waiting).toHaveLength(2);
    await act(async () => waiting[0]!({ items: [item("old", "")], next_cursor: "" }));
    await act(async () => failing[1]!(new Error("archive_list_timeout")));
    await settle();
    expect(screens.inspector?.files).toEqual([]);
    expect($(el, '[role="alert"]').textContent).toBe("Error: archive_list_timeout ×");
  });
});

describe("the workspace's actions and the dialogs", () => {
  it("the security tab's note on the vault's key follows the host's news of it, asked once", async () => {
    const world = await appWorld(["a"]);
    const el = await render(world);
    runAction("open-settings");
    click($$(el, ".orv-ps-tab").find((t) => t.textContent === "Безопасность") as HTMLElement);
    const note = () => el.querySelector(".orv-vault-key-note");
    await settleUntil(() => host.callsOf("keyring_key_on_disk").length === 1);
    expect(note()).toBeNull();
    await hostEvent("orv://vault-key", true);
    expect(note()).not.toBeNull();
    await hostEvent("orv://vault-key", "yes"); // not news the page takes
    expect(note()).not.toBeNull();
    await hostEvent("orv://vault-key", false); // the keyring took the key
    expect(note()).toBeNull();
    expect(host.callsOf("keyring_key_on_disk")).toHaveLength(1);
  });

  it("offline: the model picker, the channels and a new session open the pairing dialog and send nothing; the settings ask for no devices", async () => {
    const world = await appWorld(["a"]);
    await render(world);
    for (const action of ["open-model-picker", "open-channels", "new-session"] as const) {
      screens.pairing = [];
      runAction(action);
      expect(lastPairing(), action).toMatchObject({ initialMode: "qr", initialLink: "" });
    }
    runAction("open-settings");
    expect(screens.pairing.length > 0 && world.socket("a").calls.includes("devices_list")).toBe(false);
    expect(world.socket("a").direct).toEqual([]);
  });

  it("a send to an offline agent shows «Агент не подключён» as an Error and rejects to the workspace", async () => {
    const world = await appWorld(["a"]);
    const el = await render(world);
    let answer: Promise<unknown> | undefined;
    await act(async () => {
      answer = call(screens.shell, "onSendMessage", { agentId: "a", sessionId: "", text: "hi", attachments: [], replyTo: null }) as Promise<unknown>;
      await answer.catch(() => undefined);
    });
    await expect(answer).rejects.toThrow("Агент не подключён");
    expect($(el, '[role="alert"]').textContent).toBe("Error: Агент не подключён ×");
  });

  it("online: the model picker lists the agent's picker, picks through it and sends favourites in list order", async () => {
    const world = await appWorld(["a"]);
    await render(world);
    act(() => world.connect("a"));
    const socket = world.socket("a");
    runAction("open-model-picker");
    expect(screens.picker).toMatchObject({ open: true, models: [] });
    act(() =>
      world.event(
        "a",
        frameEvent("picker", {
          kind: "model",
          id: "pk-1",
          providers: [
            {
              slug: "openai",
              models: [
                { id: "gpt", label: "GPT" },
                { id: "o3", label: "o3" },
              ],
            },
            { slug: "local", models: [{ id: "llama", label: "Llama" }] },
          ],
        }),
      ),
    );
    expect((screens.picker?.models as { id: string; provider: string }[]).map((m) => `${m.provider}/${m.id}`)).toEqual([
      "openai/gpt",
      "openai/o3",
      "local/llama",
    ]);
    call(screens.picker, "onSelectModel", { id: "llama", label: "Llama", provider: "local" });
    call(screens.picker, "onChangeFavorites", ["llama", "gpt", "missing"]);
    call(screens.picker, "onChangeReasoningEffort", "high");
    expect(socket.direct).toEqual(["text:/model", "pick:pk-1:llama:local", "favorites:openai/gpt,local/llama", "text:/reasoning high"]);
  });

  it("the model picker gets text ids and labels only: a model without a text id is left out, one without a label shows its id", async () => {
    const world = await appWorld(["a"]);
    await render(world);
    act(() => world.connect("a"));
    runAction("open-model-picker");
    act(() =>
      world.event(
        "a",
        frameEvent("picker", {
          kind: "model",
          providers: [{ slug: "x", models: [{ id: "m1" }, { label: "no id" }, { id: 2, label: "two" }, { id: "m3", label: 3 }] }],
        }),
      ),
    );
    expect(screens.picker?.models).toEqual([
      { id: "m1", label: "m1", provider: "x" },
      { id: "m3", label: "m3", provider: "x" },
    ]);
  });

  it("online: settings ask for the devices, a new session marks it pending and sends /new, a clarification refuses a label it lacks, sends its choice once and refuses a second", async () => {
    const world = await appWorld(["a"]);
    await render(world);
    act(() => world.connect("a"));
    const socket = world.socket("a");
    act(() =>
      world.event(
        "a",
        frameEvent("clarify", {
          id: "cl1",
          question: "Куда?",
          choices: [
            { label: "Влево", data: "cl1:l" },
            { label: "Вправо", data: "cl1:r" },
          ],
        }),
      ),
    );
    runAction("open-settings");
    runAction("new-session");
    expect(() => call(screens.shell, "onClarifySelect", "cl1", "Назад")).toThrow("Агент не предлагает такого ответа");
    call(screens.shell, "onClarifySelect", "cl1", "Вправо");
    expect(() => call(screens.shell, "onClarifySelect", "cl1", "Влево")).toThrow("На этот запрос уже дан ответ");
    expect(socket.calls.filter((entry) => entry === "devices_list" || entry === "cb")).toEqual(["devices_list", "cb"]);
    expect(socket.callbacks).toEqual(["cl1:r"]);
    expect(socket.direct).toEqual(["text:/new"]);
    expect(poolOf(world.controller).getSlot("a")!.state.newSessionPending).toBe(true);
  });

  it("the settings drawer lists the agent's devices, revokes through its connection, stores a choice, and starts afresh after a lock", async () => {
    vi.useFakeTimers();
    const world = await appWorld(["a"], { appLockEnabled: true, appLockTimeoutMin: 1, appLockPinHash: PIN_HASH });
    const el = await render(world);
    call(screens.locked, "onUnlock");
    act(() => world.connect("a"));
    const socket = world.socket("a");
    expect(el.querySelector(".orv-ps-drawer")).toBeNull();
    runAction("open-settings");
    act(() =>
      world.event(
        "a",
        frameEvent("devices_list_result", { items: [{ device_id: "d-me", name: "Этот", current: true }, { name: "no id" }, { device_id: "d-2" }] }),
      ),
    );
    const tab = (label: string) => $$(el, ".orv-ps-tab").find((t) => t.textContent === label) as HTMLElement;
    click(tab("Устройства (2)"));
    const row = (name: string) => $$(el, ".orv-device-row").find((r) => r.querySelector("strong")?.textContent === name) as HTMLElement;
    click($$(row(""), "button").find((b) => b.textContent === "Отозвать доступ") as HTMLElement);
    await act(async () => click($$(row(""), "button").find((b) => b.textContent === "Подтвердить отзыв") as HTMLElement));
    expect(socket.calls.filter((entry) => entry.startsWith("device"))).toEqual(["devices_list", "device_revoke:d-2"]);
    expect($(el, ".orv-ps-alert").textContent).toBe("Доступ для «d-2» отозван. Остальные устройства не затронуты.");
    click(tab("Оформление"));
    click($$(el, ".orv-choice-card").find((card) => card.textContent?.startsWith("Vice Sunset")) as HTMLElement);
    expect(JSON.parse(world.storage.get("desktop.settings") as string)).toMatchObject({ theme: "vice-sunset" });
    click(tab("Устройства (2)"));
    click($(el, '[aria-label="Закрыть настройки"]'));
    expect(el.querySelector(".orv-ps-drawer")).toBeNull();

    act(() => void vi.advanceTimersByTime(61_000));
    expect(screens.locked).toMatchObject({ locked: true });
    call(screens.locked, "onUnlock");
    runAction("open-settings");
    expect($(el, ".orv-ps-tab.is-active").textContent).toBe("Оформление");
    click(tab("Устройства (2)"));
    expect(el.querySelector(".orv-ps-alert")).toBeNull();
  });

  it("pairs through the controller and closes the dialog; a failure stays with the dialog", async () => {
    const world = await appWorld([]);
    await render(world);
    expect(screens.shell?.agents).toEqual([]);
    runAction("open-pairing");
    const pairTarget = vi.spyOn(world.controller, "pairTarget").mockRejectedValueOnce(new Error("max_agents_reached")).mockResolvedValueOnce(undefined);
    const dialog = lastPairing()!;
    const target = checkDeepLink(LINK_A);
    if (!target.ok) throw new Error("link refused");
    await act(async () => {
      await expect((dialog.onPairedTarget as (t: unknown) => Promise<unknown>)(target.target)).rejects.toThrow("max_agents_reached");
    });
    expect(mounted?.container.querySelector('[data-screen="pairing"]')).not.toBeNull();
    await act(async () => {
      await (dialog.onPairedTarget as (t: unknown) => Promise<unknown>)(target.target);
    });
    expect(pairTarget).toHaveBeenLastCalledWith(expect.objectContaining({ ticket: "ABCD2345", room: "pair-ABCD2345" }));
    expect(mounted?.container.querySelector('[data-screen="pairing"]')).toBeNull();
  });

  it.each([
    ["the settings drawer opened meanwhile", () => runAction("open-settings"), ".orv-ps-drawer"],
    ["a pairing dialog opened anew", () => runAction("open-pairing"), '[data-screen="pairing"]'],
  ])("a pairing that ends after its dialog closed leaves %s open", async (_name, reopen, selector) => {
    const world = await appWorld([]);
    const el = await render(world);
    runAction("open-pairing");
    let paired: (agent: undefined) => void = () => undefined;
    vi.spyOn(world.controller, "pairTarget").mockReturnValueOnce(new Promise<undefined>((resolve) => (paired = resolve)));
    const target = checkDeepLink(LINK_A);
    if (!target.ok) throw new Error("link refused");
    const pairing = (lastPairing()!.onPairedTarget as (t: unknown) => Promise<unknown>)(target.target);
    call(lastPairing() ?? null, "onClose");
    reopen();
    await act(async () => {
      paired(undefined);
      await pairing;
    });
    expect(el.querySelector(selector)).not.toBeNull();
  });
});

describe("window mode and pairing links", () => {
  it("reads the window mode and accepts only pairing and connect links that parse", () => {
    expect([windowModeFromSearch("?a=1&window=quick-launcher"), windowModeFromSearch(""), windowModeFromSearch("?window=main")]).toEqual([
      "quick-launcher",
      "main",
      "main",
    ]);
    const links: [unknown, boolean][] = [
      [LINK_A, true],
      [LINK_B, true],
      ["orv://desk-login?v=1", false],
      ["orv://pair?ticket=short&relay=wss://r/ws", false],
      [`orv://pair?ticket=ABCD2345&relay=${encodeURIComponent("wss://a@r/ws")}`, false],
      ["https://x", false],
      [42, false],
    ];
    for (const [link, ok] of links) expect(checkDeepLink(link).ok, String(link)).toBe(ok);
  });
});
