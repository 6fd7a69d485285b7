// The trial peer's replies stream in as an agent's do: typing, drafts under one id, the finished
// message naming the draft; "/long" asks for a long one and "/stop" ends it where it is. Without
// streaming the peer keeps answering at once, as the scripted tests expect.
import { afterEach, describe, expect, it } from "vitest";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import type { SocketEvent } from "../../ui/connection/socketTypes";
import { parseMarkdownBlocks } from "../../ui/workspace/text/markdownBlocks";
import { FakeAgent } from "./agent";
import type { AgentConversations } from "./agentConversation";
import { STOPPED_MARK, longReply, type StreamTimings } from "./agentStreaming";
import { connectDirect, eventLog, shutDown, until } from "./harness";

const FAST: StreamTimings = { thinkMs: 5, stepMs: 5, wordsPerStep: 1 };

let agent: FakeAgent;
let socket: OrvSocket;

afterEach(async () => {
  if (socket) shutDown(socket);
  await agent.stop();
});

async function start(timings: StreamTimings | null): Promise<{ events: SocketEvent[]; talk: AgentConversations; deviceId: string }> {
  agent = new FakeAgent({ features: ["history"], reply: (text) => `Эхо: ${text}` });
  const talk = agent.enableConversations();
  if (timings) talk.streamReplies(timings);
  const connected = await connectDirect(agent);
  socket = connected.socket;
  return { events: eventLog(socket), talk, deviceId: connected.session.deviceId as string };
}

/** What the desktop heard of the reply, as short lines: typing, each draft, the final message. */
function heard(events: SocketEvent[]): string[] {
  return events.flatMap((event) => {
    if (event.type === "typing") return [`typing ${String(event.frame.on)}`];
    if (event.type === "draft") return [`draft ${event.frame.id} ${event.frame.text}`];
    if (event.type === "message" && event.frame.role !== "user") return [`msg ${event.frame.draft_id ?? "-"} ${event.frame.text}`];
    return [];
  });
}

const finished = (events: SocketEvent[]) => events.some((event) => event.type === "message" && event.frame.role !== "user");

describe("the trial peer's streamed replies", () => {
  it("streams a reply word by word under one draft id and finishes it with a message naming the draft", async () => {
    const { events, talk, deviceId } = await start(FAST);
    socket.sendText("привет всем");
    await until(() => finished(events));
    const lines = heard(events);
    const draftId = lines.find((line) => line.startsWith("draft "))?.split(" ")[1] ?? "none";
    expect(lines).toEqual(["typing true", `draft ${draftId} Эхо:`, `draft ${draftId} Эхо: привет`, `msg ${draftId} Эхо: привет всем`]);
    // the finished reply is what history gives back, once
    expect(talk.rows(deviceId).map((row) => `${row.role} ${row.text}`)).toEqual(["user привет всем", "assistant Эхо: привет всем"]);
  });

  it('"/stop" ends a long reply with the words sent so far, and is no message of the conversation', async () => {
    const { events, talk, deviceId } = await start({ thinkMs: 5, stepMs: 20, wordsPerStep: 1 });
    socket.sendText("/long");
    await until(() => events.filter((event) => event.type === "draft").length >= 3);
    expect(talk.streaming?.isRunning(deviceId)).toBe(true);
    socket.sendText("/stop");
    await until(() => finished(events));
    const drafts = events.flatMap((event) => (event.type === "draft" ? [event.frame.text] : []));
    const final = events.flatMap((event) => (event.type === "message" && event.frame.role !== "user" ? [event.frame.text] : []));
    expect(final).toHaveLength(1);
    expect(final[0]?.endsWith(STOPPED_MARK)).toBe(true);
    expect(final[0]?.startsWith(drafts.at(-1) ?? "none")).toBe(true);
    expect(final[0]?.length).toBeLessThan(longReply().length);
    expect(talk.streaming?.isRunning(deviceId)).toBe(false);
    expect(talk.rows(deviceId).map((row) => row.role)).toEqual(["user", "assistant"]);
  });

  it('finishes a running reply before the next one starts, and a "/new" ends it in the session it began in', async () => {
    const { events, talk, deviceId } = await start({ thinkMs: 5, stepMs: 50, wordsPerStep: 1 });
    socket.sendText("/long");
    await until(() => events.some((event) => event.type === "draft"));
    // the second reply is a long one too, so that it still runs when "/new" comes, however slowly that travels
    socket.sendText("/long");
    await until(() => events.filter((event) => event.type === "message" && event.frame.role !== "user").length >= 1);
    socket.sendText("/new");
    await until(() => talk.currentSession(deviceId) !== "main");
    const main = talk.rows(deviceId, "main").map((row) => row.text);
    expect(main.slice(0, 3)).toEqual(["/long", longReply(), "/long"]);
    expect(main[3]?.endsWith(STOPPED_MARK)).toBe(true);
    expect(main).toHaveLength(4);
  });

  it("answers at once with a finished message when streaming is off", async () => {
    const { events } = await start(null);
    socket.sendText("привет");
    await until(() => finished(events));
    expect(heard(events)).toEqual(["msg - Эхо: привет"]);
  });

  it("writes its long reply as one numbered list, items 1 to 12, as the conversation draws it", () => {
    const blocks = parseMarkdownBlocks(longReply());
    expect(blocks.map((block) => block.type)).toEqual(["list"]);
    const list = blocks[0];
    if (list?.type !== "list") throw new Error("no list");
    expect(list.ordered).toBe(true);
    expect(list.items).toHaveLength(12);
    expect(list.items.every((item) => item.startsWith("Абзац о теме «"))).toBe(true);
  });
});
