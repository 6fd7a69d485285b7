// A fake relay on loopback: joins a desktop ("frontend") and an agent ("agent") in a room named by
// the query (a phone answering a QR login joins as "phone" and takes the agent's side), echoes every message of a "probe" connection, and can be scripted to refuse joins with
// a close code (4409 by default), drop connections, delay traffic, carry large texts as a slow link
// would and inject frames.
//
// Each agent connection carries one frontend session: the agent keeps an idle connection waiting in
// every room it serves; a joining frontend takes one (or waits for one), and when either side closes
// the other side is closed with the same code.
import { WebSocketServer, WebSocket, type RawData } from "ws";
import type { AddressInfo } from "node:net";

export type RelayRole = "frontend" | "agent" | "phone" | "probe";

export interface RelayOptions {
  /** Loopback address to listen on (default 127.0.0.1). */
  host?: string;
  /** 0 (the default) picks a free port. */
  port?: number;
  /** What a second frontend in a busy room does: replace the first (default) or be refused with 4409. */
  duplicateFrontend?: "replace" | "reject";
  log?: (line: string) => void;
}

/** One frontend joined with one agent connection. */
interface Pairing {
  frontend: WebSocket;
  agent: WebSocket | null;
  /** Frontend texts that arrived before an agent connection was free. */
  backlog: string[];
}

interface Room {
  idleAgents: WebSocket[];
  pairing: Pairing | null;
  /** Frontend joins still to be refused, each with its close code. */
  refusals: { code: number; reason: string }[];
}

/** What passed the relay, for tests that look at the wire. */
export interface RelayTraffic {
  room: string;
  from: "frontend" | "agent";
  text: string;
}

function sendableCode(code: number): boolean {
  return code === 1000 || (code >= 3000 && code <= 4999);
}

function textOf(data: RawData): string {
  if (Array.isArray(data)) return Buffer.concat(data).toString("utf8");
  if (data instanceof ArrayBuffer) return Buffer.from(data).toString("utf8");
  return data.toString("utf8");
}

export class FakeRelay {
  readonly traffic: RelayTraffic[] = [];
  /** Delay in ms applied to every forwarded message (both directions). */
  delayMs = 0;
  /** Delay in ms before a probe connection's echo. */
  probeDelayMs = 0;
  /** When set, probe connections never answer. */
  probeSilent = false;
  /**
   * When set, a text longer than `overChars` goes on in `fragments` pieces of one message spread
   * evenly over `spreadMs`, as over a slow link: every later message to the same side waits behind
   * it, and the receiver sees none of it before its last piece.
   */
  slowLink: { overChars: number; spreadMs: number; fragments: number } | null = null;
  /** The messages still waiting behind a slowly carried text, per receiving socket. */
  private readonly slowLines = new Map<WebSocket, Promise<void>>();
  private readonly rooms = new Map<string, Room>();
  private readonly server: WebSocketServer;
  private readonly options: RelayOptions;
  private readonly frontendWaiters: Array<{ room: string; resolve: () => void }> = [];

  private constructor(server: WebSocketServer, options: RelayOptions) {
    this.server = server;
    this.options = options;
    server.on("connection", (socket, request) => this.accept(socket, request.url ?? "/"));
  }

  static async start(options: RelayOptions = {}): Promise<FakeRelay> {
    const server = new WebSocketServer({ host: options.host ?? "127.0.0.1", port: options.port ?? 0 });
    await new Promise<void>((resolve, reject) => {
      server.once("listening", resolve);
      server.once("error", reject);
    });
    return new FakeRelay(server, options);
  }

  get port(): number {
    return (this.server.address() as AddressInfo).port;
  }

  /** The relay's base URL, without room or role. */
  get url(): string {
    return `ws://${this.options.host ?? "127.0.0.1"}:${this.port}/relay`;
  }

  roomUrl(room: string, role?: RelayRole): string {
    const url = new URL(this.url);
    url.searchParams.set("room", room);
    if (role) url.searchParams.set("role", role);
    return url.toString();
  }

  /** The next `count` frontends joining the room are closed at once with the code. */
  refuseNextFrontends(room: string, count: number, code = 4409, reason = "room_conflict"): void {
    const entry = this.room(room);
    for (let i = 0; i < count; i += 1) entry.refusals.push({ code, reason });
  }

  /** Closes the room's frontend: with a code, or abruptly (no close frame) with "terminate". */
  dropFrontend(room: string, how: number | "terminate" = 4000): boolean {
    const pairing = this.rooms.get(room)?.pairing;
    if (!pairing) return false;
    if (how === "terminate") pairing.frontend.terminate();
    else pairing.frontend.close(how, "dropped");
    return true;
  }

  /** Sends a text to the room's frontend as if the agent had sent it. */
  inject(room: string, text: string): boolean {
    const pairing = this.rooms.get(room)?.pairing;
    if (!pairing || pairing.frontend.readyState !== WebSocket.OPEN) return false;
    pairing.frontend.send(text);
    return true;
  }

  hasFrontend(room: string): boolean {
    return Boolean(this.rooms.get(room)?.pairing);
  }

  idleAgents(room: string): number {
    return this.rooms.get(room)?.idleAgents.length ?? 0;
  }

  /** Resolves once a frontend is joined in the room. */
  waitForFrontend(room: string): Promise<void> {
    if (this.hasFrontend(room)) return Promise.resolve();
    return new Promise((resolve) => this.frontendWaiters.push({ room, resolve }));
  }

  /** Texts the frontend of a room sent, in order. */
  sentByFrontend(room: string): string[] {
    return this.traffic.filter((entry) => entry.room === room && entry.from === "frontend").map((entry) => entry.text);
  }

  async stop(): Promise<void> {
    for (const client of this.server.clients) client.terminate();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  private log(line: string): void {
    this.options.log?.(`[relay] ${line}`);
  }

  private room(name: string): Room {
    let room = this.rooms.get(name);
    if (!room) {
      room = { idleAgents: [], pairing: null, refusals: [] };
      this.rooms.set(name, room);
    }
    return room;
  }

  private accept(socket: WebSocket, path: string): void {
    // A client that sends invalid UTF-8 or a broken frame makes its socket fail; that ends the
    // socket (its close follows), never the relay.
    socket.on("error", (error) => this.log(`socket error: ${error.message}`));
    const url = new URL(path, "ws://relay.invalid");
    const role = url.searchParams.get("role");
    const room = url.searchParams.get("room");
    if (role === "probe") {
      this.acceptProbe(socket);
      return;
    }
    if (!room || (role !== "frontend" && role !== "agent" && role !== "phone")) {
      socket.close(4400, "bad_request");
      return;
    }
    if (role === "agent" || role === "phone") this.acceptAgent(socket, room);
    else this.acceptFrontend(socket, room);
  }

  private acceptProbe(socket: WebSocket): void {
    socket.on("message", (data) => {
      if (this.probeSilent) return;
      const text = textOf(data);
      const answer = () => socket.readyState === WebSocket.OPEN && socket.send(text);
      if (this.probeDelayMs > 0) setTimeout(answer, this.probeDelayMs);
      else answer();
    });
  }

  private acceptAgent(socket: WebSocket, name: string): void {
    const room = this.room(name);
    socket.on("close", () => {
      room.idleAgents = room.idleAgents.filter((agent) => agent !== socket);
    });
    socket.on("message", (data, isBinary) => {
      const pairing = room.pairing;
      if (!pairing || pairing.agent !== socket) return;
      const text = textOf(data);
      this.traffic.push({ room: name, from: "agent", text });
      this.forward(pairing.frontend, isBinary ? Buffer.from(text, "utf8") : text);
    });
    room.idleAgents.push(socket);
    const pairing = room.pairing;
    if (pairing && !pairing.agent) this.bindAgent(name, room, pairing);
  }

  private acceptFrontend(socket: WebSocket, name: string): void {
    const room = this.room(name);
    const refusal = room.refusals.shift();
    if (refusal) {
      this.log(`refusing frontend in ${name} with ${refusal.code}`);
      socket.close(refusal.code, refusal.reason);
      return;
    }
    if (room.pairing) {
      if (this.options.duplicateFrontend === "reject") {
        socket.close(4409, "room_conflict");
        return;
      }
      this.endPairing(room, room.pairing, 4000, "replaced");
    }
    const pairing: Pairing = { frontend: socket, agent: null, backlog: [] };
    room.pairing = pairing;
    socket.on("message", (data) => {
      const text = textOf(data);
      this.traffic.push({ room: name, from: "frontend", text });
      if (pairing.agent) this.forward(pairing.agent, text);
      else pairing.backlog.push(text);
    });
    socket.on("close", (code, reason) => {
      if (room.pairing === pairing) room.pairing = null;
      const agent = pairing.agent;
      if (agent) this.closeLike(agent, code, reason.toString("utf8"));
    });
    this.bindAgent(name, room, pairing);
    for (const waiter of this.frontendWaiters.filter((entry) => entry.room === name)) {
      this.frontendWaiters.splice(this.frontendWaiters.indexOf(waiter), 1);
      waiter.resolve();
    }
  }

  private bindAgent(name: string, room: Room, pairing: Pairing): void {
    const agent = room.idleAgents.shift();
    if (!agent) return;
    pairing.agent = agent;
    this.log(`joined a frontend and an agent in ${name}`);
    agent.on("close", (code, reason) => {
      if (room.pairing === pairing) room.pairing = null;
      this.closeLike(pairing.frontend, code, reason.toString("utf8"));
    });
    for (const text of pairing.backlog.splice(0)) this.forward(agent, text);
  }

  private endPairing(room: Room, pairing: Pairing, code: number, reason: string): void {
    room.pairing = null;
    pairing.frontend.close(code, reason);
    if (pairing.agent) pairing.agent.close(1000, reason);
  }

  /** Closes the socket with the other side's code and reason, or abruptly when the code cannot be sent. */
  private closeLike(socket: WebSocket, code: number, reason: string): void {
    if (socket.readyState === WebSocket.CLOSED || socket.readyState === WebSocket.CLOSING) return;
    if (sendableCode(code)) socket.close(code, reason);
    else socket.terminate();
  }

  /** Sends text as text and bytes as a binary message, in order behind a text still carried slowly. */
  private forward(target: WebSocket, text: string | Buffer): void {
    const send = () => {
      if (target.readyState === WebSocket.OPEN) target.send(text);
    };
    const slow = this.slowLink !== null && typeof text === "string" && text.length > this.slowLink.overChars;
    const waiting = this.slowLines.get(target);
    if (slow || waiting) {
      const line = (waiting ?? Promise.resolve()).then(() => (slow ? this.sendSlowly(target, text as string) : send()));
      this.slowLines.set(target, line);
      void line.finally(() => {
        if (this.slowLines.get(target) === line) this.slowLines.delete(target);
      });
    } else if (this.delayMs > 0) setTimeout(send, this.delayMs);
    else send();
  }

  /** One text as the fragments of one message, spread over the slow link's time. */
  private async sendSlowly(target: WebSocket, text: string): Promise<void> {
    const { spreadMs, fragments } = this.slowLink!;
    const bytes = Buffer.from(text, "utf8");
    const size = Math.ceil(bytes.length / fragments);
    for (let i = 0; i < fragments; i += 1) {
      if (target.readyState !== WebSocket.OPEN) return;
      target.send(bytes.subarray(i * size, (i + 1) * size), { binary: false, fin: i === fragments - 1 });
      if (i < fragments - 1) await new Promise((resolve) => setTimeout(resolve, spreadMs / (fragments - 1)));
    }
  }
}
