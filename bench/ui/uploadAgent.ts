// The fake agent of the upload benchmark in a process of its own, as an agent is: its unmasking,
// opening, parsing and hashing of the chunks do not share the desktop's thread. Prints its server
// and device as one JSON line; stops when its standard input closes.
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import { FakeAgent } from "../../tests/peer/agent";

export async function main(): Promise<void> {
  const agent = new FakeAgent({ features: ["history"] });
  const server = await agent.listenDirect();
  const device = agent.addDevice({ e2e: true });
  process.stdout.write(`${JSON.stringify({ server, deviceId: device.deviceId, deviceKey: base64UrlEncode(device.deviceKey) })}\n`);
  await new Promise((resolve) => process.stdin.on("end", resolve).resume());
  await agent.stop();
}
