// The stand-in connections' agent requests, made from a request table as the real connection's are:
// each records its frame's type, refuses with "not_connected" unless connected, and builds its frame
// as the connection would (so a bad argument throws alike), keeping it in `frames`. A numbered
// request returns its frame's id ("req" for a request), an awaited one fails as an agent that
// offers nothing would.
import type { ClientFrame } from "../../../ui/connection/protocol/frames";
import type { AnyRequest, FrameContext } from "../../../ui/connection/socket/requestKinds";
import { numberOf } from "../../../ui/connection/socket/requestKinds";
import { codeError, type ConnectionState } from "../../../ui/connection/socketTypes";

export abstract class FakeRequestCore {
  readonly calls: string[] = [];
  /** The frames the table's requests built, in order. */
  readonly frames: ClientFrame[] = [];
  state: ConnectionState = "disconnected";
  welcome: Record<string, unknown> | null = null;

  /** Records a call by name; it fails unless the connection is connected. */
  protected record(name: string): void {
    this.calls.push(name);
    if (this.state !== "connected") throw new Error("not_connected");
  }
}

function contextOf(fake: FakeRequestCore): FrameContext {
  return {
    newRequestId: () => "req",
    now: () => 0,
    offers: (feature) => Array.isArray(fake.welcome?.features) && fake.welcome.features.includes(feature),
  };
}

/** Puts a recording method per entry of the table on a stand-in's prototype. */
export function installFakeRequests(prototype: FakeRequestCore, table: Readonly<Record<string, AnyRequest>>): void {
  for (const [name, entry] of Object.entries(table)) {
    const run = (fake: FakeRequestCore, args: unknown[]) => {
      const frame = entry.frame(contextOf(fake), ...(args as never));
      fake["record"](frame.t);
      fake.frames.push(frame);
      return frame;
    };
    Object.defineProperty(prototype, name, {
      configurable: true,
      writable: true,
      value:
        entry.kind === "awaited"
          ? async function (this: FakeRequestCore, ...args: unknown[]) {
              run(this, args);
              throw codeError(entry.feature?.unsupportedCode ?? entry.timeoutCode);
            }
          : function (this: FakeRequestCore, ...args: unknown[]) {
              const frame = run(this, args);
              return entry.kind === "numbered" ? numberOf(frame) : undefined;
            },
    });
  }
}
