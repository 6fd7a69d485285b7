// The fake agent's model requests over a real end-to-end session: "/model" answers a picker,
// picks, favourites and "/reasoning" answer a state, and pick results come only when offered.
import { afterEach, describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import type { SocketEvent } from "../../ui/connection/socketTypes";
import { FakeAgent, type AgentSession } from "./agent";
import { MemoryConnectionStore, makeSocket, nextEvent, shutDown } from "./harness";
import { FakeRelay } from "./relay";

let relay: FakeRelay;
let agent: FakeAgent;
let socket: OrvSocket;
let session: AgentSession;

async function connect(features: string[], { conversations = false } = {}): Promise<void> {
  relay = await FakeRelay.start();
  agent = new FakeAgent({ features });
  if (conversations) agent.enableConversations();
  const device = agent.addDevice({ e2e: true });
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  socket = makeSocket(
    new MemoryConnectionStore({
      deviceId: device.deviceId,
      deviceKey: base64UrlEncode(device.deviceKey),
      e2e: true,
      server: relay.roomUrl(room),
    }),
  );
  const started = agent.nextSession();
  await socket.connect("Orv Desktop");
  session = await started;
}

afterEach(async () => {
  if (socket) shutDown(socket);
  await agent?.stop();
  await relay?.stop();
});

function frameOf(type: SocketEvent["type"]): Promise<Record<string, unknown>> {
  return nextEvent(socket, (event) => event.type === type).then((event) => (event as { frame: Record<string, unknown> }).frame);
}

describe("model requests at the fake agent", () => {
  it("answers /model with a picker, then picks, favourites and levels with states", async () => {
    await connect(["history"]);
    const picker = frameOf("picker");
    socket.sendText("/model");
    const list = await picker;
    expect(list).toMatchObject({ t: "picker", kind: "model", id: "pk-1" });
    expect((list.providers as { slug: string }[]).map((group) => group.slug)).toEqual(["openai", "anthropic", "ollama"]);

    let state = frameOf("session_state");
    socket.sendPick("pk-1", "claude-sonnet", "anthropic");
    expect(await state).toMatchObject({ model: "claude-sonnet", provider: "anthropic" });
    expect(session.framesOf("pick")).toHaveLength(1);

    state = frameOf("session_state");
    const favorites = [
      { id: "o3", provider: "openai" },
      { id: "llama3:8b", provider: "ollama" },
    ];
    socket.setFavorites(favorites);
    expect((await state).favorites).toEqual(favorites);

    state = frameOf("session_state");
    socket.sendText("/reasoning high");
    expect(await state).toMatchObject({ reasoning: "high", model: "claude-sonnet" });

    const again = frameOf("picker");
    socket.sendText("/model");
    const marked = (await again).providers as { slug: string; models: { id: string; favorite: boolean }[] }[];
    expect(marked.flatMap((group) => group.models.filter((model) => model.favorite).map((model) => model.id))).toEqual(["o3", "llama3:8b"]);
  });

  it("answers /model and /reasoning while it keeps a conversation, and keeps them out of its rows", async () => {
    await connect(["history"], { conversations: true });
    const picker = frameOf("picker");
    socket.sendText("/model");
    expect(await picker).toMatchObject({ t: "picker", kind: "model" });
    const state = frameOf("session_state");
    socket.sendText("/reasoning low");
    expect(await state).toMatchObject({ reasoning: "low" });
    expect(agent.conversations!.rows(session.deviceId!)).toEqual([]);
  });

  it("answers a pick with result_v 1 with a pick result when it offers picker_result_v1", async () => {
    await connect(["history", "picker_result_v1"]);
    expect(socket.getWelcome()?.features).toContain("picker_result_v1");
    let result = frameOf("pick_result");
    socket.sendPick("pk-9", "o3");
    expect(await result).toMatchObject({ id: "pk-9", success: true, model: "o3", provider: "openai" });
    result = frameOf("pick_result");
    socket.sendPick("pk-9", "no-such-model");
    expect(await result).toMatchObject({ id: "pk-9", success: false });
  });
});
