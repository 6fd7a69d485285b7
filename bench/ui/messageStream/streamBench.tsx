// The page side of the message stream benchmark: mounts the real stream (real stylesheet) over view
// objects it keeps itself, a minimal list of plain paragraphs over the same messages, or the whole
// main window over a desktop controller whose agent sends each appended message (so the views come
// from the controller's snapshot), and times painted frames.
import { useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import "../../../ui/styles/index.css";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { DesktopApp } from "../../../ui/app/DesktopApp";
import type { MessageView } from "../../../ui/state/viewRecords";
import { MessageList } from "../../../ui/workspace/stream/MessageList";
import { appWorld } from "../../../tests/ui/app/appFixture";
import { mixedChatMessages, mixedMessages } from "../mixedMessages";
import { poolOf } from "../../../ui/state/controllerInternals";
import { HostContext } from "../../../ui/kit/hostContext";
import { pageHost } from "../../../tests/support/pageHost";

type Kind = "stream" | "plain" | "window";

function PlainList({ messages }: { messages: readonly MessageView[] }) {
  return (
    <div className="orv-chat-stream">
      {messages.map((m) => (
        <p key={m.id} style={{ margin: 0, whiteSpace: "pre-wrap" }}>
          {m.text}
        </p>
      ))}
    </div>
  );
}

let appendMessage: (() => void) | undefined;

function Stream({ kind, initial }: { kind: Exclude<Kind, "window">; initial: MessageView[] }) {
  const [messages, setMessages] = useState(initial);
  // eslint-disable-next-line react-hooks/globals -- the benchmark drives this component through the setter it leaves here
  appendMessage = () => flushSync(() => setMessages((list) => [...list, ...mixedMessages(1, list.length)]));
  if (kind === "plain") return <PlainList messages={messages} />;
  return (
    <MessageList
      messages={messages}
      agentName="Агент"
      searchQuery=""
      contextMenu={null}
      onSetContextMenu={() => {}}
      onReplyMessage={() => {}}
      onApproveDecision={() => {}}
      onInspectArtifact={() => {}}
      onDropFilesOnChat={() => {}}
    />
  );
}

/** Resolves once the frame that shows the current DOM has been painted. */
const painted = () => new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

function quantile(sorted: number[], q: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
}

let root: Root | undefined;

const AGENT = "a";

/**
 * The main window over a booted controller whose one agent is connected; mounting shows `count`
 * messages of the agent's conversation, and each append is one "msg" the agent sends.
 */
async function mountWindow(host: HTMLElement, count: number): Promise<number> {
  const world = await appWorld([AGENT]);
  root = createRoot(host);
  flushSync(() => root?.render(<DesktopApp env={world.env} />));
  while (!world.controller.getSnapshot().booted) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync(() => world.connect(AGENT));
  await painted();
  const start = performance.now();
  flushSync(() => {
    // the bench's own stand-in for a long history: the conversation as the pool would hold it
    const slot = poolOf(world.controller).getSlot(AGENT)!;
    slot.state.messages = mixedChatMessages(count);
    poolOf(world.controller).changed(slot);
  });
  let sent = count;
  appendMessage = () => {
    const [view] = mixedMessages(1, sent);
    sent += 1;
    const frame = { t: "msg", id: view!.id, role: "assistant", text: view!.text, ts: view!.createdAt! / 1000 };
    flushSync(() => world.event(AGENT, { type: "message", frame } as SocketEvent));
  };
  return start;
}

async function run(kind: Kind, count: number, appends: number) {
  root?.unmount();
  const host = document.getElementById("root");
  if (!host) throw new Error("no root");
  let start: number;
  if (kind === "window") start = await mountWindow(host, count);
  else {
    const messages = mixedMessages(count);
    await painted();
    start = performance.now();
    root = createRoot(host);
    flushSync(() =>
      root?.render(
        <HostContext.Provider value={pageHost()}>
          <Stream kind={kind} initial={messages} />
        </HostContext.Provider>,
      ),
    );
  }
  const mountMs = (await painted()) - start;
  const costs: number[] = [];
  for (let i = 0; i < appends; i += 1) {
    const before = performance.now();
    appendMessage?.();
    costs.push((await painted()) - before);
  }
  costs.sort((a, b) => a - b);
  const rows = document.querySelectorAll(kind === "plain" ? "p" : ".orv-msg-row").length;
  // the stream follows new rows by scrolling (smoothly when near): give it a moment to reach the last
  const lastRow = `[data-message-id="m${count + appends - 1}"]`;
  for (let waited = 0; kind !== "plain" && document.querySelector(lastRow) === null && waited < 3000; waited += 50)
    await new Promise((resolve) => setTimeout(resolve, 50));
  return {
    mountMs,
    appendMedianMs: quantile(costs, 0.5),
    appendP95Ms: quantile(costs, 0.95),
    rows,
    lastShown: kind === "plain" || document.querySelector(lastRow) !== null,
  };
}

(window as unknown as { runStreamBench: typeof run }).runStreamBench = run;
