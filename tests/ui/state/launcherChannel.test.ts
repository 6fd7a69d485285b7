// Both windows' sides of the quick-launcher channel over Node's own BroadcastChannel (one per window,
// as in the page) with fake timers: the agent list, locked refusals, requests matched to their own
// answers, the 30 s silence and the receipts that keep a slow send alive, a restart during a send, and
// the main side's check of the paths a launcher may name.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BroadcastChannel as NodeBroadcastChannel } from "node:worker_threads";
import { systemClock } from "../../../ui/connection/platform/clock";
import {
  LAUNCHER_CHANNEL_NAME,
  launcherChannelOver,
  readLauncherMessage,
  type BroadcastPort,
  type LauncherChannel,
  type QuickLauncherRequest,
} from "../../../ui/state/launcher/launcherMessages";
import { LAUNCHER_RECEIPT_INTERVAL_MS, startLauncherMainSide, type LauncherMainDeps } from "../../../ui/state/launcher/launcherMainSide";
import { LAUNCHER_ANSWER_TIMEOUT_MS, NO_MAIN_WINDOW_ERROR, QuickLauncherSession } from "../../../ui/state/launcher/launcherRequests";
import type { AgentSummary, ComposerAttachment } from "../../../ui/state/viewRecords";

const opened: NodeBroadcastChannel[] = [];

/** A window's channel, as the page opens it. */
function openWindowChannel(): LauncherChannel {
  const port = new NodeBroadcastChannel(LAUNCHER_CHANNEL_NAME);
  opened.push(port);
  return launcherChannelOver(port as unknown as BroadcastPort);
}

/** Lets the channel deliver what was posted (its delivery does not run on the faked timers). */
async function deliver(turns = 20): Promise<void> {
  for (let i = 0; i < turns; i++) await new Promise<void>((resolve) => setImmediate(resolve));
}

function agent(id: string, online: boolean): AgentSummary {
  return { id, name: id.toUpperCase(), online, transport: online ? "lan" : "offline", unreadCount: 0, pendingApprovals: 0 };
}

function request(agentId: string, text: string, attachments: ComposerAttachment[] = []): QuickLauncherRequest {
  return { agentId, text, attachments, hideAfterSend: true };
}

/** A promise's outcome, readable without awaiting it. */
function track(promise: Promise<void>) {
  const outcome: { state: "pending" | "resolved" | "rejected"; error?: string } = { state: "pending" };
  promise.then(
    () => void (outcome.state = "resolved"),
    (error: unknown) => Object.assign(outcome, { state: "rejected", error: (error as Error).message }),
  );
  return outcome;
}

function deferred() {
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

let uuid = 0;
function launcher(channel = openWindowChannel()) {
  const session = new QuickLauncherSession({ channel, clock: systemClock, randomUUID: () => `req-${++uuid}` });
  const stop = session.start();
  return { session, stop };
}

function mainSide(overrides: Partial<LauncherMainDeps> = {}) {
  const deps: LauncherMainDeps = {
    channel: openWindowChannel(),
    clock: systemClock,
    locked: false,
    agents: () => [agent("a", true)],
    send: vi.fn(async () => undefined),
    ...overrides,
  };
  return { deps, stop: startLauncherMainSide(deps) };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
});

afterEach(() => {
  vi.useRealTimers();
  for (const port of opened.splice(0)) port.close();
});

describe("agent list", () => {
  it("answers the launcher's ask and announces every restart without being asked", async () => {
    let agents = [agent("a", true)];
    const channel = openWindowChannel();
    let stop = startLauncherMainSide({ channel, clock: systemClock, locked: false, agents: () => agents, send: async () => undefined });
    const { session } = launcher();
    await deliver();
    expect(session.getSnapshot().agents).toEqual([agent("a", true)]);

    // The agent goes offline: the main window restarts its side and the launcher follows.
    stop();
    agents = [agent("a", false), agent("b", true)];
    stop = startLauncherMainSide({ channel, clock: systemClock, locked: false, agents: () => agents, send: async () => undefined });
    await deliver();
    expect(session.getSnapshot().agents.map((each) => [each.id, each.online])).toEqual([
      ["a", false],
      ["b", true],
    ]);
    stop();
  });

  it("is empty while the main window is locked, and a request is refused unsent", async () => {
    const main = mainSide({ locked: true });
    const { session } = launcher();
    await deliver();
    expect(session.getSnapshot().agents).toEqual([]);
    const outcome = track(session.submit(request("a", "привет")));
    await deliver();
    expect(outcome).toEqual({ state: "rejected", error: "Error: Приложение заблокировано" });
    expect(session.getSnapshot().error).toBe("Error: Приложение заблокировано");
    expect(main.deps.send).not.toHaveBeenCalled();
    main.stop();
  });
});

describe("requests", () => {
  it("answers two requests in flight each to its own req, and a success clears the alert", async () => {
    const sends = new Map<string, ReturnType<typeof deferred>>();
    const main = mainSide({
      send: (payload) => {
        const pending = deferred();
        sends.set(payload.text, pending);
        return pending.promise;
      },
    });
    const { session } = launcher();
    const first = track(session.submit(request("a", "первый")));
    const second = track(session.submit(request("a", "второй")));
    await deliver();
    expect([...sends.keys()]).toEqual(["первый", "второй"]);

    sends.get("второй")!.reject(new Error("Агент не подключён"));
    await deliver();
    expect([first.state, second]).toEqual(["pending", { state: "rejected", error: "Error: Агент не подключён" }]);
    expect(session.getSnapshot().error).toBe("Error: Агент не подключён");

    sends.get("первый")!.resolve();
    await deliver();
    expect(first.state).toBe("resolved");
    expect(session.getSnapshot().error).toBe("");
    main.stop();
  });

  it("times out without a main window and ignores an answer that comes later", async () => {
    const { session } = launcher();
    const stranger = openWindowChannel();
    const seen: string[] = [];
    stranger.subscribe((message) => "type" in message && message.type === "send" && seen.push(message.req));
    const outcome = track(session.submit(request("a", "привет")));
    await deliver();
    vi.advanceTimersByTime(LAUNCHER_ANSWER_TIMEOUT_MS - 1);
    await deliver();
    expect(outcome.state).toBe("pending");
    vi.advanceTimersByTime(1);
    await deliver();
    expect(outcome).toEqual({ state: "rejected", error: NO_MAIN_WINDOW_ERROR });

    // The main window wakes up and answers after all: the launcher's outcome and alert stay.
    stranger.post({ req: seen[0]! });
    await deliver();
    expect(session.getSnapshot().error).toBe(NO_MAIN_WINDOW_ERROR);
  });

  it("keeps a slow send alive with receipts and settles only on its final answer", async () => {
    const upload = deferred();
    const main = mainSide({ send: () => upload.promise });
    const { session } = launcher();
    const outcome = track(session.submit(request("a", "большой файл")));
    await deliver();
    // Three times the launcher's limit: each receipt restarts its wait.
    for (let elapsedMs = 0; elapsedMs < 3 * LAUNCHER_ANSWER_TIMEOUT_MS; elapsedMs += LAUNCHER_RECEIPT_INTERVAL_MS) {
      vi.advanceTimersByTime(LAUNCHER_RECEIPT_INTERVAL_MS);
      await deliver();
    }
    expect(outcome.state).toBe("pending");
    upload.resolve();
    await deliver();
    expect(outcome.state).toBe("resolved");
    // No receipt outlives the send.
    expect(vi.getTimerCount()).toBe(0);
    main.stop();
  });

  it("still answers a send taken before the main side restarted, and sends it once", async () => {
    const upload = deferred();
    const send = vi.fn(() => upload.promise);
    const channel = openWindowChannel();
    const base = { channel, clock: systemClock, locked: false, agents: () => [agent("a", true)], send };
    const stop = startLauncherMainSide(base);
    const { session } = launcher();
    const outcome = track(session.submit(request("a", "привет")));
    await deliver();
    stop();
    const restarted = startLauncherMainSide({ ...base, agents: () => [agent("a", true), agent("b", false)] });
    await deliver();
    upload.resolve();
    await deliver();
    expect(outcome.state).toBe("resolved");
    expect(send).toHaveBeenCalledTimes(1);
    restarted();
  });
});

describe("the main side's path check", () => {
  const shot = (localPath: string): ComposerAttachment => ({ id: "s1", name: "screenshot.png", mime: "image/png", sizeBytes: 10, localPath, kind: "image" });
  const cases: [string, string, boolean][] = [
    ["a host capture file", "/tmp/.tmpAb3dE9.png", true],
    ["a relative path", "tmp/.tmpAb3dE9.png", false],
    ["a path through ..", "/tmp/../tmp/.tmpAb3dE9.png", false],
    ["another file name", "/home/user/.ssh/id_ed25519", false],
    ["a capture name with another ending", "/tmp/.tmpAb3dE9.png.txt", false],
    ["a capture name of another length", "/tmp/.tmpAb3dE.png", false],
  ];

  it.each(cases)("%s", async (_label, localPath, accepted) => {
    const send = vi.fn(async () => undefined);
    const main = mainSide({ send });
    const { session } = launcher();
    const outcome = track(session.submit(request("a", "смотри", [shot(localPath)])));
    await deliver();
    expect(outcome).toEqual(accepted ? { state: "resolved" } : { state: "rejected", error: "Error: Файл недоступен" });
    expect(send).toHaveBeenCalledTimes(accepted ? 1 : 0);
    main.stop();
  });
});

describe("messages where they arrive", () => {
  it("drops anything that is not a well-formed message", () => {
    const payload = request("a", "привет");
    const malformed: unknown[] = [
      null,
      "list",
      [],
      { type: "lists" },
      { type: "agents" },
      { type: "agents", agents: [{ id: "a" }] },
      { type: "agents", agents: [{ ...agent("a", true), transport: "carrier-pigeon" }] },
      { type: "send", payload },
      { type: "send", req: "", payload },
      { type: "send", req: "r", payload: { ...payload, attachments: "x" } },
      { type: "send", req: "r", payload: { ...payload, attachments: [{ name: "x" }] } },
      { req: 7 },
      { req: "r", error: 42 },
      { req: "r", accepted: "yes" },
    ];
    for (const data of malformed) expect(readLauncherMessage(data), JSON.stringify(data)).toBeNull();
    expect(readLauncherMessage({ type: "send", req: "r", payload, extra: 1 })).toEqual({ type: "send", req: "r", payload });
    expect(readLauncherMessage({ req: "r", error: "Error: x" })).toEqual({ req: "r", error: "Error: x" });
  });
});
