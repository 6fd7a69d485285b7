// The code and table cards of a message body, and the line that says a part is only in the inspector.
import { useEffect, useRef, useState } from "react";
import { boundedBidi } from "../../state/displayName";
import { TABLE_ROW_LIMIT } from "./bubbleBounds";
import { useHost } from "../../kit/hostContext";
import { CheckIcon, CopyIcon, ExternalLinkIcon } from "../../kit/lineIcons";
import { InlineMarkdown } from "./InlineMarkdown";
import type { MarkdownBlock } from "../text/markdownBlocks";

export const COPY_FEEDBACK_MS = 1600;

export interface CodeCardProps {
  /** The whole code: what the copy button copies. */
  code: string;
  /** The part drawn, when the bubble draws less than the whole code. */
  shownCode?: string;
  onInspect?: () => void;
}

export function CodeCard({ code, shownCode, onInspect }: CodeCardProps) {
  const host = useHost();
  const [copied, setCopied] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  const copy = async () => {
    if (!(await host.copyText(code))) return;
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
            <ExternalLinkIcon size={13} />В инспектор
          </button>
        )}
      </div>
      <pre className="orv-code-pre">
        <code>{boundedBidi(shownCode ?? code)}</code>
      </pre>
    </div>
  );
}

export interface TableCardProps {
  table: Extract<MarkdownBlock, { type: "table" }>;
  searchQuery: string;
  isCurrentHitMessage: boolean;
  onInspect?: () => void;
}

/** The line under a table card that draws fewer rows than the table has. */
export function tableCutText(shownRows: number, totalRows: number): string {
  const count = new Intl.NumberFormat("ru-RU").format(totalRows);
  return `Показаны первые ${shownRows} строк из ${count} — вся таблица открывается в инспекторе.`;
}

const OPEN_IN_INSPECTOR = "Открыть в инспекторе";

/** In a narrow stream the button keeps only its icon; its tooltip and accessible name keep the label. */
function OpenInInspectorButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="orv-mini-btn orv-open-in-inspector" title={OPEN_IN_INSPECTOR} aria-label={OPEN_IN_INSPECTOR} onClick={onClick}>
      <ExternalLinkIcon size={12} />
      <span className="orv-mini-btn-label">{OPEN_IN_INSPECTOR}</span>
    </button>
  );
}

/** A line saying that only a part is drawn, with the button that opens the whole in the inspector. */
export function CutNotice({ text, onInspect }: { text: string; onInspect?: () => void }) {
  return (
    <div className="orv-msg-cut" role="note">
      <span>{text}</span>
      {onInspect && <OpenInInspectorButton onClick={onInspect} />}
    </div>
  );
}

export function TableCard({ table, searchQuery, isCurrentHitMessage, onInspect }: TableCardProps) {
  const totalRows = table.rowCount;
  const rows = table.rows.length > TABLE_ROW_LIMIT ? table.rows.slice(0, TABLE_ROW_LIMIT) : table.rows;
  const align = (column: number) => table.alignments[column] ?? "left";
  const cell = (text: string) => <InlineMarkdown text={text} searchQuery={searchQuery} isCurrentHitMessage={isCurrentHitMessage} />;
  return (
    <div className="orv-md-table-card">
      <div className="orv-md-table-toolbar">
        <span className="orv-md-table-count">Таблица ({totalRows})</span>
        {onInspect && <OpenInInspectorButton onClick={onInspect} />}
      </div>
      <div className="orv-md-table-scroll">
        <table className="orv-md-table">
          <thead>
            <tr>
              {table.headers.map((h, c) => (
                <th key={c} style={{ textAlign: align(c) }}>
                  {cell(h)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row, r) => (
              <tr key={r}>
                {row.map((text, c) => (
                  <td key={c} style={{ textAlign: align(c) }}>
                    {cell(text)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {rows.length < totalRows && <CutNotice text={tableCutText(rows.length, totalRows)} />}
    </div>
  );
}
