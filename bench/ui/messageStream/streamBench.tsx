// The page side of the message stream benchmark: mounts the real stream (real stylesheet) or a
// minimal list of plain paragraphs over the same messages and times painted frames.
import { useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { flushSync } from "react-dom";
import "../../../ui/styles/index.css";
import type { MessageView } from "../../../ui/state/viewRecords";
import { MessageList } from "../../../ui/workspace/MessageList";
import { mixedMessages } from "../mixedMessages";

function PlainList({ messages }: { messages: readonly MessageView[] }) {
  return (
    <div className="orv-chat-stream">
      {messages.map((m) => <p key={m.id} style={{ margin: 0, whiteSpace: "pre-wrap" }}>{m.text}</p>)}
    </div>
  );
}

let appendMessage: (() => void) | undefined;

function Stream({ kind, initial }: { kind: "stream" | "plain"; initial: MessageView[] }) {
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

async function run(kind: "stream" | "plain", count: number, appends: number) {
  root?.unmount();
  const host = document.getElementById("root");
  if (!host) throw new Error("no root");
  const messages = mixedMessages(count);
  await painted();
  const start = performance.now();
  root = createRoot(host);
  flushSync(() => root?.render(<Stream kind={kind} initial={messages} />));
  const mountMs = (await painted()) - start;
  const costs: number[] = [];
  for (let i = 0; i < appends; i += 1) {
    const before = performance.now();
    appendMessage?.();
    costs.push((await painted()) - before);
  }
  costs.sort((a, b) => a - b);
  return { mountMs, appendMedianMs: quantile(costs, 0.5), appendP95Ms: quantile(costs, 0.95), rows: document.querySelectorAll(kind === "plain" ? "p" : ".orv-msg-row").length };
}

(window as unknown as { runStreamBench: typeof run }).runStreamBench = run;
