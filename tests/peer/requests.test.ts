// The waiting requests against the fake agent over loopback: archive pages, message status and
// media preparation, answered or refused by the agent.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import { FakeAgent, type AgentSession } from "./agent";
import { FakeRelay } from "./relay";
import { MemoryConnectionStore, makeSocket, shutDown, until } from "./harness";

let relay: FakeRelay;
let agent: FakeAgent;
let socket: OrvSocket;
let session: AgentSession;

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent({ features: ["history", "archive_list_v1", "background_media_v1", "outbox_v1"] });
  const device = agent.addDevice({ e2e: true });
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  const store = new MemoryConnectionStore({
    deviceId: device.deviceId,
    deviceKey: base64UrlEncode(device.deviceKey),
    e2e: true,
    server: relay.roomUrl(room),
  });
  socket = makeSocket(store);
  const started = agent.nextSession();
  await socket.connect("Orv Desktop");
  session = await started;
});

afterEach(async () => {
  shutDown(socket);
  await agent.stop();
  await relay.stop();
});

describe("requests answered by the agent", () => {
  it("pages through the archive list with its cursor", async () => {
    agent.requests.archive = Array.from({ length: 250 }, (_, index) => ({ id: `a${index}` }));
    const first = await socket.requestArchivePage();
    expect(first.items).toHaveLength(200);
    expect(first.next_cursor).toBe("200");
    const second = await socket.requestArchivePage(first.next_cursor as string);
    expect((second.items as { id: string }[]).map((item) => item.id)).toEqual(["a200", ...Array.from({ length: 49 }, (_, i) => `a${201 + i}`)]);
    expect(second.next_cursor).toBeNull();
  });

  it("tells which sent messages it has", async () => {
    const id = socket.sendText("hello");
    await until(() => session.framesOf("msg").length === 1);
    const status = await socket.requestMessageStatus([id, "never-sent", id]);
    expect(status).toMatchObject({ accepted: [id], unknown: ["never-sent"] });
  });

  it("prepares media, or refuses with a classified error", async () => {
    await expect(socket.prepareBackgroundMedia("m1", { files: [] })).resolves.toMatchObject({ t: "media_prepared" });
    agent.requests.mediaPrepareError = { code: "forbidden", message: "owner only" };
    await expect(socket.prepareBackgroundMedia("m2", {})).rejects.toMatchObject({ message: "media_access_denied", permanent: true });
  });

  it("an error frame sent on demand for a request's req fails that request", async () => {
    agent.requests.silent.add("archive_list");
    const page = socket.requestArchivePage();
    const asked = await session.waitFor("archive_list");
    session.sendError(String(asked.req), "archive_busy");
    await expect(page).rejects.toThrow("archive_busy");
  });
});
