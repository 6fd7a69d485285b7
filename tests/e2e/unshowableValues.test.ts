// Values no screen can show, sent sealed by the test peer, in the real program: a message time past
// the calendar, a history row without a time, a history page with rows that are no rows at all, and
// JSON's 1e999 as the times of sessions and devices. For each the window keeps drawing (the root keeps
// its content and the bubbles), the rows that can be read are shown, no label reads "NaN" or
// "Invalid Date", the link stays, and the next good message shows.
import { describe, expect, it } from "vitest";
import type { AgentConversations } from "../peer/agentConversation";
import type { ListedDevice } from "../peer/agentDevices";
import type { Frame } from "../peer/agentSession";
import { CLICK_BUTTON, sleep, type PageDriver } from "./harness";
import { usePeerSuite } from "./peerSuite";

const nowSec = () => Date.now() / 1000;

interface Case {
  name: string;
  /** The rows every history answer carries, in place of the stored ones (their ids apart from those of the rows stored later). */
  history?: (sessionKey: string) => unknown[];
  /** Frames sent once the agent shows online. */
  frames?: () => Frame[];
  /** Devices the agent lists besides this one. */
  devices?: ListedDevice[];
  /** Messages that must show, by id, with their text. */
  shown: Record<string, string>;
  /** Session rows whose time must be blank, by title. */
  untimedSessions?: string[];
  /** The "last seen" line the listed device must show. */
  lastSeen?: RegExp;
}

const CASES: Case[] = [
  {
    name: "a message whose time is past the calendar",
    frames: () => [{ t: "msg", id: "bomb", role: "assistant", text: "бомба", ts: 1e13 }],
    shown: { bomb: "бомба" },
  },
  {
    name: "a history row without a time",
    history: (key) => [
      { id: `db-${key}-101`, role: "assistant", text: "строка со временем", ts: nowSec() - 60 },
      { id: `db-${key}-102`, role: "assistant", text: "строка без времени" },
      { id: `db-${key}-103`, role: "assistant", text: "строка бесконечного времени", ts: Infinity },
    ],
    shown: { "db-main-101": "строка со временем", "db-main-102": "строка без времени", "db-main-103": "строка бесконечного времени" },
  },
  {
    name: "a history page with rows that can't be read among good ones",
    history: (key) => [
      { id: `db-${key}-101`, role: "assistant", text: "первая строка", ts: nowSec() - 60 },
      null,
      "не строка",
      7,
      [],
      { id: `db-${key}-102`, role: "user", text: "вторая строка", ts: nowSec() - 30 },
    ],
    shown: { "db-main-101": "первая строка", "db-main-102": "вторая строка" },
  },
  {
    name: "session and device times of 1e999, -1e999 and past the calendar",
    frames: () => [
      {
        t: "sessions",
        items: [
          { session_key: "far", title: "Далёкая", last_ts: 1e13 },
          { session_key: "inf", title: "Бесконечная", last_ts: Infinity },
          { session_key: "neg", title: "Отрицательная", last_ts: -Infinity },
        ],
      },
    ],
    devices: [{ device_id: "d-odd", name: "Странный", last_seen: -Infinity, paired_at: Infinity }],
    shown: {},
    untimedSessions: ["Далёкая", "Бесконечная", "Отрицательная"],
    lastSeen: /^Последний вход: — · ID:/,
  },
];

const BODY_TEXTS = `return arguments[0].map((id) => document.querySelector('[data-message-id="' + id + '"] .orv-msg-body')?.textContent ?? null);`;
const SESSION_TIMES = `
return [...document.querySelectorAll(".orv-session-item")].map((row) => [row.querySelector(".orv-session-title")?.textContent, row.querySelector(".orv-session-time")?.textContent]);`;

describe("values no screen can show, in the real program", () => {
  // no local-network server: the link stays on the relay, so "the same link throughout" holds on a
  // machine slow enough for the keepalive's move to the local network to fall inside a case
  const suite = usePeerSuite({ behaviour: { localServer: "" } });

  it.each(CASES)(
    "$name: the window keeps drawing, the link stays and the next message shows",
    async (c) => {
      const agent = suite.peer.agent;
      const talk: AgentConversations = agent.enableConversations();
      talk.storedHistory = c.history ?? null;
      agent.deviceList.others = c.devices ?? [];
      try {
        const page: PageDriver = await suite.launchPaired();
        const deviceId = [...agent.devices.keys()].at(-1) as string;
        let session = agent.liveSession(deviceId);
        for (let waited = 0; !session?.welcomed && waited < 10_000; waited += 100) {
          await sleep(100);
          session = agent.liveSession(deviceId);
        }
        if (!session) throw new Error("the agent has no live connection");
        if (c.history) await page.waitFor(`return document.querySelector(".orv-msg-body") !== null;`, 30_000);
        const links = agent.sessions.filter((s) => s.deviceId === deviceId).length;

        for (const frame of c.frames?.() ?? []) expect(talk.push(deviceId, frame)).toBe(true);
        const after = talk.say(deviceId, "следующее сообщение");
        await page.waitFor(`return document.querySelector('[data-message-id="${after.id}"] .orv-msg-body') !== null;`, 60_000);

        const ids = Object.keys(c.shown);
        expect(await page.execute<(string | null)[]>(BODY_TEXTS, [...ids, after.id])).toEqual([...Object.values(c.shown), after.text]);
        expect(await page.execute<number>(`return document.querySelector("#root")?.childElementCount ?? 0;`)).toBeGreaterThan(0);
        const text = await page.execute<string>(`return document.body.innerText;`);
        expect(text).not.toMatch(/NaN|Invalid Date/);

        if (c.untimedSessions) {
          // the session list may be drawn after the message that followed it
          const titles = c.untimedSessions;
          const listed = await page.waitFor<[string, string][]>(
            `const rows = (() => { ${SESSION_TIMES} })(); return arguments[0].every((title) => rows.some(([t]) => t === title)) && rows;`,
            30_000,
            titles,
          );
          const rows = new Map(listed);
          for (const title of titles) expect([title, rows.get(title)]).toEqual([title, ""]);
        }
        if (c.lastSeen) {
          await page.click('button[aria-label="Настройки"]');
          expect(await page.waitFor(CLICK_BUTTON, 20_000, "Устройства (2)", ".orv-ps-tabs")).toBe(true);
          const line = await page.waitFor<string>(`
            const row = [...document.querySelectorAll(".orv-device-row")].find((r) => r.querySelector("strong")?.textContent === "Странный");
            return row?.querySelector(".orv-ps-muted")?.textContent ?? null;`);
          expect(line).toMatch(c.lastSeen);
          expect(await page.execute<string>(`return document.body.innerText;`)).not.toMatch(/NaN|Invalid Date/);
        }

        // the same link throughout, still open
        expect(agent.sessions.filter((s) => s.deviceId === deviceId).length).toBe(links);
        expect(agent.liveSession(deviceId)).toBe(session);
      } finally {
        talk.storedHistory = null;
        agent.deviceList.others = [];
      }
    },
    180_000,
  );
});
