// A stand-in for the native host's page bridge, with the real one's promise behaviour: a command call
// answers through a promise that resolves with the answer or rejects with an Error carrying exactly
// the host's message text; events are held until the page posts "__orv_listen", then dispatched as
// "orv-host-event" DOM events, one task each, in order.
//
// `installFakeHost` is self-contained (it refers to nothing outside its own body), so a browser test
// can hand it to `page.addInitScript(installFakeHost, options)`: it installs on the page's window
// when given none, and the installed fake is reachable there as `window.__orvFakeHost`. Answers
// given in `options` must then be plain data; `respond` takes functions inside the page.

/** A scripted answer: a value to resolve with, or a message text to reject with. */
export type FakeAnswer = { value: unknown } | { error: string };

/** A scripted responder: its return value (or the value its promise settles to) is the answer. */
export type FakeResponder = (args: Record<string, unknown>) => unknown;

export interface FakeHostOptions {
  /** Answers by command name; commands without one reject like the host: "Command <name> not found". */
  answers?: Record<string, FakeAnswer>;
  /** When true, the host has been told the page listens from the start. */
  listening?: boolean;
}

export interface FakeHostCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHost {
  /** Every message posted, in order, the bridge's own "__orv_listen" included. */
  readonly calls: FakeHostCall[];
  /** Calls of one command, in order. */
  callsOf(cmd: string): Array<Record<string, unknown>>;
  /** Whether the page has said it listens. */
  isListening(): boolean;
  respond(cmd: string, answer: FakeAnswer | FakeResponder): void;
  /** Sends an event; resolves once it has been dispatched to the page. */
  emit(event: string, payload?: unknown): Promise<void>;
  /** Removes the command handler from the page (the page then looks like an ordinary browser). */
  uninstall(): void;
}

export interface FakeMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

export interface FakeHostWindow {
  webkit?: { messageHandlers?: Record<string, FakeMessageHandler | undefined> };
  dispatchEvent(event: Event): boolean;
  __orvFakeHost?: FakeHost;
}

export function installFakeHost(options: FakeHostOptions = {}, target?: FakeHostWindow): FakeHost {
  const win = target ?? (globalThis as unknown as FakeHostWindow);
  const LISTEN = "__orv_listen";
  const calls: FakeHostCall[] = [];
  const responders = new Map<string, FakeAnswer | FakeResponder>(Object.entries(options.answers ?? {}));
  const held: Array<{ event: string; payload: unknown; done: () => void }> = [];
  let listening = options.listening === true;
  let dispatchChain: Promise<void> = Promise.resolve();

  const copy = <T>(value: T): T => (value === undefined ? value : structuredClone(value));
  const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

  function dispatch(event: string, payload: unknown, done: () => void) {
    dispatchChain = dispatchChain.then(async () => {
      await nextTask();
      win.dispatchEvent(new CustomEvent("orv-host-event", { detail: { event, payload: copy(payload) } }));
      done();
    });
  }

  async function answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    await nextTask();
    const responder = responders.get(cmd);
    if (responder === undefined) {
      if (cmd === LISTEN) return null;
      throw new Error(`Command ${cmd} not found`);
    }
    if (typeof responder === "function") {
      try {
        return copy(await responder(args));
      } catch (reason) {
        throw new Error(typeof reason === "string" ? reason : String((reason as Error)?.message ?? reason));
      }
    }
    if ("error" in responder) throw new Error(responder.error);
    return copy(responder.value);
  }

  const handler: FakeMessageHandler = {
    postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown> {
      // The real bridge serialises the message when it is posted; an uncloneable one throws here.
      const posted = structuredClone(message);
      calls.push({ cmd: posted.cmd, args: posted.args });
      if (posted.cmd === LISTEN && !listening) {
        listening = true;
        for (const item of held.splice(0)) dispatch(item.event, item.payload, item.done);
      }
      return answer(posted.cmd, posted.args);
    },
  };

  const fake: FakeHost = {
    calls,
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    isListening: () => listening,
    respond(cmd, responder) {
      responders.set(cmd, responder);
    },
    emit(event, payload = null) {
      return new Promise<void>((done) => {
        if (listening) dispatch(event, payload, done);
        else held.push({ event, payload, done });
      });
    },
    uninstall() {
      if (win.webkit?.messageHandlers) delete win.webkit.messageHandlers.orv;
    },
  };

  win.webkit = win.webkit ?? {};
  win.webkit.messageHandlers = win.webkit.messageHandlers ?? {};
  win.webkit.messageHandlers.orv = handler;
  win.__orvFakeHost = fake;
  return fake;
}

/** A window for node tests: an event target carrying the fake host. */
export function createFakeHostWindow(options: FakeHostOptions = {}): { win: FakeHostWindow & EventTarget; host: FakeHost } {
  const win = new EventTarget() as FakeHostWindow & EventTarget;
  return { win, host: installFakeHost(options, win) };
}
