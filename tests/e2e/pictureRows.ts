// What the tests of a hostile agent's pictures read of the real program: the agent's folders on
// disk, the web process's resident memory (now, once settled, and once it let go of what left the
// view) and the rows of the conversation (shown, their images, their text).
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { KV_PREFIX } from "../../ui/connection/platform/nativePorts";
import { MEDIA_LEDGER_RECORD_PREFIX, parseLedgerTotals, type LedgerTotals } from "../../ui/state/media/mediaQuota";
import { webProcessRssKiB } from "../support/hostilePictures";
import { sleep, type PageDriver } from "./harness";
import type { PeerSuite } from "./peerSuite";
import type { AgentConversations } from "../peer/agentConversation";

/** What the page may still be doing after its last row is drawn, before its memory is read. */
export const SETTLE_MS = 6000;
/** How much the web process may grow over the same conversation without the pictures. */
export const BOUND_KIB = 320 * 1024;
/**
 * How long the web process may take to let go of pictures that left the view: it checks its size
 * every half minute, and a busy machine delays both the check and the return of the freed pages.
 */
const RELEASE_DEADLINE_MS = 90_000;
export interface Launched {
  page: PageDriver;
  deviceId: string;
  /** The agent's folder of received files on disk. */
  filesFolder: string;
  /** The data folder's "orv-agents" folder. */
  agentsRoot: string;
}

export async function launch(suite: PeerSuite): Promise<Launched> {
  const page = await suite.launchPaired();
  const deviceId = [...suite.peer.agent.devices.keys()].at(-1) as string;
  const agentsRoot = join(suite.running.home!.root, "data", "com.tavimor.desktop", "orv-agents");
  return { page, deviceId, agentsRoot, filesFolder: join(agentsRoot, deviceFolderName(deviceId), "orv-files") };
}

/** The largest web process's resident memory now. */
export function rssKiB(suite: PeerSuite): number {
  return webProcessRssKiB(suite.running.app!.programPid())[0] ?? 0;
}

export async function settledRssKiB(suite: PeerSuite): Promise<number> {
  await sleep(SETTLE_MS);
  return rssKiB(suite);
}

/**
 * The web process's memory, read every second until it is below `limitKiB` or the deadline has
 * passed: the last reading, and the seconds it took.
 */
export async function releasedRssKiB(suite: PeerSuite, limitKiB: number): Promise<{ kib: number; seconds: number }> {
  const start = Date.now();
  for (;;) {
    await sleep(1000);
    const kib = rssKiB(suite);
    const seconds = Math.round((Date.now() - start) / 1000);
    if (kib < limitKiB || Date.now() - start >= RELEASE_DEADLINE_MS) return { kib, seconds };
  }
}

export const rowShown = (id: string) => `return document.querySelector('[data-message-id="${id}"]') !== null;`;

/** The images of one row: their addresses and whether each drew a picture. */
export async function imagesOf(page: PageDriver, id: string): Promise<{ src: string; drawn: boolean }[]> {
  return page.execute(
    `return [...document.querySelectorAll('[data-message-id="' + arguments[0] + '"] img')].map((img) => ({ src: img.getAttribute("src") ?? "", drawn: img.complete && img.naturalWidth > 0 }));`,
    id,
  );
}

export async function rowText(page: PageDriver, id: string): Promise<string> {
  return page.execute(`return document.querySelector('[data-message-id="' + arguments[0] + '"]')?.textContent ?? "";`, id);
}

/** A paired program whose conversation shows one message of the agent, and its web process's memory then, once settled. */
export async function launchWithBaseline(suite: PeerSuite, text: string): Promise<Launched & { talk: AgentConversations; withoutKiB: number }> {
  const talk = suite.peer.agent.enableConversations();
  const launched = await launch(suite);
  const plain = talk.upcomingRowId(launched.deviceId, 1);
  talk.say(launched.deviceId, text);
  await launched.page.waitFor(rowShown(plain), 60_000);
  return { ...launched, talk, withoutKiB: await settledRssKiB(suite) };
}

/** Sixty messages of the agent, enough to push every earlier row out of the view, once the last is shown. */
export async function pushOutOfView(suite: PeerSuite, page: PageDriver, deviceId: string): Promise<void> {
  const talk = suite.peer.agent.enableConversations();
  const last = talk.upcomingRowId(deviceId, 60);
  for (let i = 0; i < 60; i += 1) talk.say(deviceId, `Сообщение ${i + 1}`);
  await page.waitFor(rowShown(last), 120_000);
}

/** The files of a folder, none when it was never made. */
export function storedFiles(folder: string): string[] {
  return existsSync(folder) ? readdirSync(folder) : [];
}

/** The totals of the agent's files the page's store keeps: bytes and files; null when it keeps none. */
export async function ledgerTotalsOf(page: PageDriver, deviceId: string): Promise<LedgerTotals | null> {
  const value = await page.execute<string | null>(
    "return localStorage.getItem(arguments[0]);",
    `${KV_PREFIX}${MEDIA_LEDGER_RECORD_PREFIX}${deviceFolderName(deviceId)}`,
  );
  return parseLedgerTotals(value);
}
