// `npm run peer`: starts the test peer on loopback (with its conversations on and its replies
// streaming in as drafts; "/long" asks for a long one, "/stop" ends it) and prints a pairing
// link to paste into the pairing dialog. Ports: ORV_PEER_RELAY_PORT and ORV_PEER_DIRECT_PORT (free ports by default);
// ORV_PEER_PICKER_RESULT=1 makes the agent offer "picker_result_v1" in its welcome.
import { startTrialPeer } from "./trialPeer";

function port(name: string): number {
  const value = Number(process.env[name] ?? 0);
  if (!Number.isInteger(value) || value < 0 || value > 65535) throw new Error(`${name} must be a port number`);
  return value;
}

async function main(): Promise<void> {
  const { peer } = await startTrialPeer({
    relayPort: port("ORV_PEER_RELAY_PORT"),
    directPort: port("ORV_PEER_DIRECT_PORT"),
    pickerResult: process.env.ORV_PEER_PICKER_RESULT === "1",
    streaming: true,
    log: (line) => console.log(line),
  });
  const { link, ticket } = peer.pairingLink();
  console.log(`relay:  ${peer.relay.url}`);
  console.log(`agent:  ${peer.directUrl} (direct)`);
  console.log(`ticket: ${ticket}`);
  console.log(`link:   ${link}`);
  peer.agent.onPaired = (device) => {
    console.log(`paired: ${device.name || "a desktop"} as ${device.deviceId}${device.e2e ? " (end-to-end)" : ""}`);
    console.log(`next link: ${peer.pairingLink().link}`);
  };
  console.log("Press Ctrl+C to stop.");
  const stop = () => {
    void peer.stop().then(() => process.exit(0));
  };
  process.once("SIGINT", stop);
  process.once("SIGTERM", stop);
}

main().catch((error: unknown) => {
  console.error(`peer: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
