// The lists a hostile paired agent fills to freeze the page, each sent unasked as one frame, and how
// the page opens the screen that shows it. Shared by the real-program test and the message stream
// benchmark, which time each arrival and each opening with the page's blocked-interval meter
// (hostileMessages.ts): the frame's arrival is timed until the page has taken it, the opening until
// the screen's first row is drawn.

import type { FakeAgent } from "../peer/agent";

type Frame = Record<string, unknown>;

export const HOSTILE_MODEL_COUNT = 100_000;
export const HOSTILE_SESSION_COUNT = 50_000;
export const HOSTILE_DEVICE_COUNT = 10_000;
export const HOSTILE_CHANNEL_COUNT = 5_000;
export const HOSTILE_TASK_COUNT = 10_000;

const PROVIDERS = 10;

export interface HostileList {
  name: string;
  /** The frame the agent sends unasked; made from the agent's own state after `prime`. */
  frame: (agent: FakeAgent, deviceId: string) => Frame;
  /** Puts the list in the agent's own state too, so its answer to the screen's request repeats it. */
  prime?: (agent: FakeAgent) => void;
  /** Script bodies run in the page one after the other, each again until it answers true: they open the screen that shows the list. */
  open: readonly string[];
  /** What the page draws once it has taken the frame; "body" for a list no open screen shows. */
  arrived: string;
  /** The first row the opened screen draws. */
  row: string;
  /** A script body run in the page: closes the screen again. */
  close: string;
}

const click = (selector: string) => `const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true;`;
const clickText = (scope: string, text: string) =>
  `const el = [...document.querySelectorAll(${JSON.stringify(`${scope} button`)})].find((b) => b.textContent.trim().startsWith(${JSON.stringify(text)})); if (!el) return false; el.click(); return true;`;
const CLOSE_DRAWER = click(".orv-ps-close-btn");

export const HOSTILE_LISTS: readonly HostileList[] = [
  {
    name: `${HOSTILE_MODEL_COUNT.toLocaleString("en")} models`,
    prime: (agent) => {
      agent.models.providers = Array.from({ length: PROVIDERS }, (_, p) => ({
        slug: `provider-${p}`,
        models: Array.from({ length: HOSTILE_MODEL_COUNT / PROVIDERS }, (_, i) => ({
          id: `model-${p}-${i}`,
          label: `Модель ${p}-${i}`,
          contextWindow: 128_000,
        })),
      }));
    },
    frame: (agent) => agent.models.pickerFrame(),
    arrived: "body",
    open: [click(".orv-model-pill")],
    row: ".orv-model-item",
    close: click('[aria-label="Закрыть пикер моделей"]'),
  },
  {
    name: `${HOSTILE_SESSION_COUNT.toLocaleString("en")} sessions`,
    frame: () => ({
      t: "sessions",
      items: Array.from({ length: HOSTILE_SESSION_COUNT }, (_, i) => ({ session_key: `hostile-${i}`, title: `Диалог ${i}`, last_ts: 1_700_000_000 - i })),
    }),
    // the sidebar is open: the list is drawn as it arrives
    arrived: ".orv-sidebar .orv-list-left-out",
    open: [],
    row: ".orv-sidebar .orv-session-item",
    close: "return true;",
  },
  {
    name: `${HOSTILE_DEVICE_COUNT.toLocaleString("en")} devices`,
    prime: (agent) => {
      agent.deviceList.others = Array.from({ length: HOSTILE_DEVICE_COUNT }, (_, i) => ({
        device_id: `hostile-device-${i}`,
        name: `Устройство ${i}`,
        last_seen: 1_700_000_000,
      }));
    },
    frame: (agent, deviceId) => agent.deviceList.answer({ t: "devices_list" }, deviceId) as Frame,
    arrived: "body",
    open: [click('[aria-label="Настройки"]'), clickText(".orv-ps-tabs", "Устройства")],
    row: ".orv-device-row",
    close: CLOSE_DRAWER,
  },
  {
    name: `${HOSTILE_CHANNEL_COUNT.toLocaleString("en")} mail channels`,
    prime: (agent) => {
      for (let i = 0; i < HOSTILE_CHANNEL_COUNT; i += 1)
        agent.channels.mailboxes.push({ id: `hostile-mail-${i}`, label: `Ящик ${i}`, email: `box${i}@example.org`, enabled: true, status: "ok", saved: {} });
    },
    frame: (agent) => agent.channels.result(),
    arrived: "body",
    open: [click('[aria-label="Внешние каналы"]')],
    row: ".orv-ch-mailbox",
    close: CLOSE_DRAWER,
  },
];

/** Hides the session sidebar, or shows it again (its toggle in the chat header). */
export const TOGGLE_SIDEBAR = click('[aria-label="Переключить панель сессий"]');
