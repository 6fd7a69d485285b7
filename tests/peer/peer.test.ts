// The peer as a user meets it: a pairing link, a message and its echo, then the agent's local server.
import { afterEach, describe, expect, it } from "vitest";
import { messageFrame } from "../../ui/connection/protocol/frameCodec";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import { MemoryConnectionStore, makeSocket, nextEvent, shutDown } from "./harness";
import { startPeer, type RunningPeer } from "./peer";

let peer: RunningPeer | undefined;
const sockets: OrvSocket[] = [];

afterEach(async () => {
  for (const socket of sockets.splice(0)) shutDown(socket);
  await peer?.stop();
  peer = undefined;
});

describe("test peer", () => {
  it("pairs from its link, echoes a message, and is reached on its local server afterwards", async () => {
    peer = await startPeer();
    const { link } = peer.pairingLink();
    const query = new URL(link.replace("orv://", "http://x/")).searchParams;
    const ticket = query.get("ticket") as string;
    const store = new MemoryConnectionStore();
    const socket = makeSocket(store);
    sockets.push(socket);
    await socket.pair(query.get("relay") as string, ticket, "Orv Desktop", `pair-${ticket}`, query.get("spk") as string);
    expect(store.record?.localServer).toBe(peer.directUrl);

    const reply = nextEvent(socket, (event) => event.type === "message");
    socket.send(messageFrame("client-1", "привет"));
    expect(await reply).toMatchObject({ frame: { role: "assistant", text: "Эхо: привет" } });

    shutDown(socket);
    const next = makeSocket(store);
    sockets.push(next);
    await next.connect("Orv Desktop");
    expect(next.getActiveServer()).toBe(peer.directUrl);
  });
});
