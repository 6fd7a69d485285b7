// The code and table cards of a message body.
import { useEffect, useRef, useState } from "react";
import { copyText } from "../state/nativeBridge";
import { CheckIcon, CopyIcon, ExternalLinkIcon } from "./lineIcons";
import { InlineMarkdown } from "./InlineMarkdown";
import type { MarkdownBlock } from "./markdownBlocks";

export const COPY_FEEDBACK_MS = 1600;

export interface CodeCardProps {
  code: string;
  onInspect?: () => void;
}

export function CodeCard({ code, onInspect }: CodeCardProps) {
  const [copied, setCopied] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  const copy = async () => {
    if (!(await copyText(code))) return;
    setCopied(true);
    // Each copy starts its own timer; the first to run out restores the button.
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setCopied(false);
    }, COPY_FEEDBACK_MS);
    timers.current.add(timer);
  };
  return (
    <div className="orv-code-card">
      <div className="orv-code-toolbar">
        <button type="button" className="orv-mini-btn" title="Скопировать чистый код" onClick={() => void copy()}>
          {copied ? <CheckIcon size={13} className="orv-copied-icon" /> : <CopyIcon size={13} />}
          {copied ? "Скопировано" : "Копировать"}
        </button>
        {onInspect && (
          <button type="button" className="orv-mini-btn" title="Открыть код в Инспекторе" onClick={onInspect}>
            <ExternalLinkIcon size={13} />
            В инспектор
          </button>
        )}
      </div>
      <pre className="orv-code-pre"><code>{code}</code></pre>
    </div>
  );
}

export interface TableCardProps {
  table: Extract<MarkdownBlock, { type: "table" }>;
  searchQuery: string;
  isCurrentHitMessage: boolean;
  onInspect?: () => void;
}

export function TableCard({ table, searchQuery, isCurrentHitMessage, onInspect }: TableCardProps) {
  const align = (column: number) => table.alignments[column] ?? "left";
  const cell = (text: string) => <InlineMarkdown text={text} searchQuery={searchQuery} isCurrentHitMessage={isCurrentHitMessage} />;
  return (
    <div className="orv-md-table-card">
      <div className="orv-md-table-toolbar">
        <span>Таблица ({table.rows.length})</span>
        {onInspect && (
          <button type="button" className="orv-mini-btn" onClick={onInspect}>
            <ExternalLinkIcon size={12} />
            Открыть в инспекторе
          </button>
        )}
      </div>
      <div className="orv-md-table-scroll">
        <table className="orv-md-table">
          <thead>
            <tr>
              {table.headers.map((h, c) => <th key={c} style={{ textAlign: align(c) }}>{cell(h)}</th>)}
            </tr>
          </thead>
          <tbody>
            {table.rows.map((row, r) => (
              <tr key={r}>
                {row.map((text, c) => <td key={c} style={{ textAlign: align(c) }}>{cell(text)}</td>)}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
