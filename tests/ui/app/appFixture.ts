// The main window's world for DOM tests: a real desktop controller over recording agent connections,
// the settings in a map, the window's input as an event target, a recording launcher channel, and the
// order in which the window's effects first reach each of them.
import { AgentStore } from "../../../ui/connection/agents/agentStore";
import { systemClock } from "../../../ui/connection/platform/clock";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import type { FrameOf } from "../../../ui/connection/protocol/frames";
import type { LiveClientFrame } from "../../../ui/connection/protocol/liveSchema";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import type { AppEnvironment } from "../../../ui/app/appEnvironment";
import { StoreWriteWatch } from "../../../ui/state/storeWriteWatch";
import { DesktopController, type DesktopControllerOptions } from "../../../ui/state/desktopController";
import type { LauncherMessage, LauncherChannel } from "../../../ui/state/launcher/launcherMessages";
import { FakeSocket, quietOutbox } from "../state/poolFakes";
import { poolOf } from "../../../ui/state/controllerInternals";
import { pageHost } from "../../support/pageHost";

export const PIN_HASH = `v1:${"ab".repeat(16)}:${"cd".repeat(32)}`;

/** An agent connection with the calls the window makes directly, recorded by name and argument. */
export class AppSocket extends FakeSocket {
  readonly direct: string[] = [];
  archivePages: ((cursor: string | null) => Promise<Record<string, unknown>>) | null = null;
  pollFailures = 0;
  readonly live: LiveClientFrame[] = [];

  private directCall(entry: string): void {
    this.direct.push(entry);
    if (this.state !== "connected") throw new Error("not_connected");
  }

  override sendText = (text: string): string => {
    this.directCall(`text:${text}`);
    return "id";
  };
  override openSession = (key: string): void => {
    this.directCall(`open:${key}`);
  };
  override sendPick = (pickerId: string, value: string | null, provider?: string): void => {
    this.directCall(`pick:${pickerId}:${value}:${provider}`);
  };
  override setFavorites = (models: { id: string; provider: string }[]): void => {
    this.directCall(`favorites:${models.map((m) => `${m.provider}/${m.id}`).join(",")}`);
  };
  override pollTelegramQrLogin = (loginId: string): string => {
    this.directCall(`poll:${loginId}`);
    if (this.pollFailures > 0) {
      this.pollFailures -= 1;
      throw new Error("poll refused");
    }
    return "req";
  };
  // The channels drawer's requests, recorded with their fields.
  override saveMailChannel = (fields: Record<string, unknown>): string => {
    this.directCall(`mail_save:${JSON.stringify(fields)}`);
    return "req";
  };
  override testMailChannel = (fields: Record<string, unknown>): string => {
    this.directCall(`mail_test:${JSON.stringify(fields)}`);
    return "req";
  };
  override removeChannel = (id: string): string => {
    this.directCall(`remove:${id}`);
    return "req";
  };
  override startTelegramQrLogin = (...extra: (Record<string, unknown> | undefined)[]): string => {
    this.directCall(`tg_start:${extra.length}`);
    return "req";
  };
  override verifyTelegramLogin = (fields: Record<string, unknown>): string => {
    this.directCall(`tg_verify:${JSON.stringify(fields)}`);
    return "req";
  };
  override startWhatsAppPairing = (fields: Record<string, unknown>): string => {
    this.directCall(`wa_start:${JSON.stringify(fields)}`);
    return "req";
  };
  override sendLive(frame: LiveClientFrame): void {
    this.directCall(`live:${frame.t}`);
    this.live.push(frame);
  }
  override requestArchivePage = (cursor: string | null = null): Promise<FrameOf<"archive_list_result">> => {
    this.direct.push(`archive:${cursor}`);
    if (!this.archivePages) return Promise.reject(new Error("archive_list_unsupported"));
    return this.archivePages(cursor).then((page) => ({ t: "archive_list_result", ...page }));
  };
}

export interface AppWorld {
  env: AppEnvironment;
  controller: DesktopController;
  socket(id: string): AppSocket;
  connect(id: string, features?: string[]): void;
  event(id: string, event: SocketEvent): void;
  storage: Map<string, string>;
  activity: EventTarget;
  posted: LauncherMessage[];
  /** The first time each recorded part was reached, in order. */
  order: string[];
  note(step: string): void;
}

/**
 * `createSocket` replaces the recording connections (a real connection over a fake network); the
 * world's `socket`, `connect` and `event` then do not apply.
 */
export async function appWorld(
  ids: string[],
  settings: Record<string, unknown> = {},
  createSocket: DesktopControllerOptions["createSocket"] = (connectionStore) => new AppSocket(connectionStore),
): Promise<AppWorld> {
  const ports = createMemoryPlatformPorts();
  const store = new AgentStore({ ports });
  for (const deviceId of ids) {
    await store.upsertPairedAgent({ deviceId, deviceKey: "A".repeat(43), e2e: true, server: "wss://relay.test/r", agentName: `Агент ${deviceId}` }, false);
  }
  if (ids[0]) await store.setActiveAgent(ids[0]);
  const order: string[] = [];
  const note = (step: string) => {
    if (!order.includes(step)) order.push(step);
  };
  const controller = new DesktopController({
    ports,
    createSocket,
    pool: { createOutbox: () => quietOutbox(), persistMedia: async () => null },
  });
  const subscribe = controller.subscribe.bind(controller);
  controller.subscribe = (listener) => {
    note("controller");
    return subscribe(listener);
  };
  const boot = controller.boot.bind(controller);
  controller.boot = () => {
    note("boot");
    return boot();
  };
  const storage = new Map<string, string>([["desktop.settings", JSON.stringify(settings)]]);
  const activity = new EventTarget();
  const addListener = activity.addEventListener.bind(activity);
  activity.addEventListener = (type: string, listener: EventListenerOrEventListenerObject | null) => {
    note("inactivity lock");
    addListener(type, listener);
  };
  const posted: LauncherMessage[] = [];
  const launcherChannel: LauncherChannel = {
    post: (message) => void posted.push(message),
    subscribe: () => {
      note("launcher");
      return () => undefined;
    },
  };
  const env: AppEnvironment = {
    host: pageHost(),
    ports,
    controller,
    launcherChannel,
    settingsStorage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => void storage.set(key, value) },
    storeWrites: new StoreWriteWatch(),
    activity,
    clock: systemClock,
  };
  const socket = (id: string) => poolOf(controller).getSocket(id) as AppSocket;
  return {
    env,
    controller,
    socket,
    connect(id, features = []) {
      const agent = socket(id);
      agent.welcome = { t: "welcome", device_id: id, features };
      agent.emit({ type: "state", state: "connected" });
      agent.emit({ type: "welcome", frame: agent.welcome } as SocketEvent);
    },
    event: (id, event) => socket(id).emit(event),
    storage,
    activity,
    posted,
    order,
    note,
  };
}
