// The device list and revoke against the fake agent over loopback: the list as the agent sends it,
// read into the drawer's records, and a revoke that travels sealed and drops the device.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import type { FrameOf } from "../../ui/connection/protocol/frames";
import type { SocketEvent } from "../../ui/connection/socketTypes";
import { filterDevices } from "../../ui/dialogs/settings/deviceList";
import { devicesFromFrame } from "../../ui/state/agents/controllerTables";
import { FakeAgent, type AgentSession } from "./agent";
import { FakeRelay } from "./relay";
import { MemoryConnectionStore, makeSocket, shutDown, until } from "./harness";

let relay: FakeRelay;
let agent: FakeAgent;
let socket: OrvSocket;
let session: AgentSession;
let deviceId: string;
const lists: FrameOf<"devices_list_result">[] = [];

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent();
  const device = agent.addDevice({ e2e: true, name: "Рабочий ноутбук" });
  deviceId = device.deviceId;
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  const store = new MemoryConnectionStore({
    deviceId: device.deviceId,
    deviceKey: base64UrlEncode(device.deviceKey),
    e2e: true,
    server: relay.roomUrl(room),
  });
  socket = makeSocket(store);
  lists.length = 0;
  socket.subscribe((event: SocketEvent) => {
    if (event.type === "devices_list_result") lists.push(event.frame);
  });
  const started = agent.nextSession();
  await socket.connect("Orv Desktop");
  session = await started;
});

afterEach(async () => {
  shutDown(socket);
  await agent.stop();
  await relay.stop();
});

async function askForList(): Promise<FrameOf<"devices_list_result">> {
  const before = lists.length;
  socket.requestDevicesList();
  await until(() => lists.length > before);
  return lists[lists.length - 1] as FrameOf<"devices_list_result">;
}

describe("paired devices from the agent", () => {
  it("lists the scripted devices and the asking one, which the drawer shows first", async () => {
    agent.deviceList.others = [
      { device_id: "d-phone", name: "Телефон", last_seen: 1_700_000_000, paired_at: 1_690_000_000 },
      { device_id: "d-tablet", last_seen: 1_700_000_100 },
    ];
    const devices = devicesFromFrame(await askForList()).items;
    expect(filterDevices(devices).map((d) => [d.deviceId, d.name, d.isCurrent])).toEqual([
      [deviceId, "Рабочий ноутбук", true],
      ["d-tablet", "", false],
      ["d-phone", "Телефон", false],
    ]);
    expect(session.received.find((entry) => entry.frame.t === "devices_list")?.sealed).toBe(true);
  });

  it("takes a revoke sealed, answers it, and leaves the device out of later lists", async () => {
    agent.deviceList.others = [{ device_id: "d-phone", name: "Телефон" }];
    socket.revokeDevice("d-phone");
    await until(() => agent.deviceList.revoked.length === 1);
    const revoke = session.received.find((entry) => entry.frame.t === "device_revoke");
    expect(revoke).toEqual({ frame: { t: "device_revoke", device_id: "d-phone" }, sealed: true });
    expect(devicesFromFrame(await askForList()).items.map((d) => d.deviceId)).toEqual([deviceId]);
  });
});
