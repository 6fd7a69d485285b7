// A new agent request is one entry of a request table: the connection's method, the controller's
// command and the tests' stand-in all come from it, their signatures derived from its frame builder.
import { describe, expect, expectTypeOf, it } from "vitest";
import { AgentStore } from "../../../ui/connection/agents/agentStore";
import type { OrvSocket } from "../../../ui/connection/orvSocket";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import type { ArchiveListFrame, FrameOf } from "../../../ui/connection/protocol/frames";
import { awaited, numbered, sameReq, type CommandMethods, type RequestMethods } from "../../../ui/connection/socket/requestKinds";
import { installRequests } from "../../../ui/connection/socket/requestRunner";
import { installCommands } from "../../../ui/state/agentCommands";
import { poolOf } from "../../../ui/state/controllerInternals";
import { DesktopController, NOT_CONNECTED } from "../../../ui/state/desktopController";
import { installFakeRequests } from "../state/fakeRequests";
import { FakeSocket, quietOutbox } from "../state/poolFakes";
import { flush } from "./fakeTransport";
import { connectSealed } from "./sealedPeer";

/** Two requests a test adds, one entry each. */
const ADDED = {
  testTelegramAgain: numbered((c, id: string) => ({ t: "channel_tg_test", req: c.newRequestId(), id }), { command: "retestTelegram" }),
  archiveFrom: awaited({
    frame: (c, cursor: string): ArchiveListFrame => ({ t: "archive_list", req: c.newRequestId(), cursor, limit: 5 }),
    answer: "archive_list_result",
    matches: sameReq,
    timeoutMs: 1000,
    timeoutCode: "archive_from_timeout",
    disconnectedCode: "disconnected",
    command: "archiveFrom",
  }),
};

type AddedSocket = OrvSocket & RequestMethods<typeof ADDED>;
type AddedController = DesktopController & CommandMethods<typeof ADDED>;
type Added = FakeSocket & RequestMethods<typeof ADDED>;

describe("a request added to the table", () => {
  it("is a method of the connection that writes its frame and waits for its answer", async () => {
    const { socket, peer } = await connectSealed();
    installRequests(socket, ADDED);
    const added = socket as AddedSocket;
    expectTypeOf(added.testTelegramAgain).toEqualTypeOf<(id: string) => string>();
    expectTypeOf(added.archiveFrom).toEqualTypeOf<(cursor: string) => Promise<FrameOf<"archive_list_result">>>();

    const req = added.testTelegramAgain("tg1");
    expect(peer.written().at(-1)?.frame).toEqual({ t: "channel_tg_test", req, id: "tg1" });

    const page = added.archiveFrom("c-1");
    const sent = peer.written().at(-1)?.frame;
    expect(sent).toMatchObject({ t: "archive_list", cursor: "c-1", limit: 5 });
    peer.sendSealed({ t: "archive_list_result", req: "another", items: [], next_cursor: null });
    peer.sendSealed({ t: "archive_list_result", req: sent?.req, items: [], next_cursor: "n" });
    await flush();
    await expect(page).resolves.toMatchObject({ t: "archive_list_result", req: sent?.req, next_cursor: "n" });
  });

  it("is a command of the controller, and a method of the stand-in that records its frame", async () => {
    const ports = createMemoryPlatformPorts();
    const store = new AgentStore({ ports });
    await store.upsertPairedAgent({ deviceId: "a", deviceKey: "A".repeat(43), e2e: true, server: "wss://relay.test/r", agentName: "a" }, false);
    const controller = new DesktopController({
      ports,
      createSocket: (connectionStore) => {
        const socket = new FakeSocket(connectionStore);
        installFakeRequests(socket, ADDED);
        return socket;
      },
      pool: { createOutbox: () => quietOutbox(), persistMedia: async () => null },
    });
    installCommands(controller, ADDED);
    const added = controller as AddedController;
    expectTypeOf(added.retestTelegram).toEqualTypeOf<(agentId: string, id: string) => void>();
    expectTypeOf(added.archiveFrom).toEqualTypeOf<(agentId: string, cursor: string) => Promise<FrameOf<"archive_list_result">>>();
    await controller.boot();
    const socket = poolOf(controller).getSocket("a") as Added;

    expect(() => added.retestTelegram("a", "tg1")).toThrow(NOT_CONNECTED);
    await expect(added.archiveFrom("a", "c-1")).rejects.toThrow(NOT_CONNECTED);
    expect(socket.frames).toEqual([]);

    socket.emit({ type: "state", state: "connected" });
    added.retestTelegram("a", "tg1");
    await expect(added.archiveFrom("a", "c-1")).rejects.toThrow("archive_from_timeout");
    expect(socket.calls.slice(-2)).toEqual(["channel_tg_test", "archive_list"]);
    expect(socket.frames).toEqual([
      { t: "channel_tg_test", req: "req", id: "tg1" },
      { t: "archive_list", req: "req", cursor: "c-1", limit: 5 },
    ]);
  });
});
