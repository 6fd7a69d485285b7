// The code tab: the shown artifact as highlighted lines, a unified diff or a wide table, with the
// wrap toggle, copy and save.
import { memo, useMemo } from "react";
import { highlightCode } from "../text/codeHighlight";
import { detectCodeLanguage } from "../text/codeLanguage";
import type { InspectorArtifact } from "./inspectorRecords";
import { CheckIcon, CodeIcon, CopyIcon, DownloadIcon, WrapIcon } from "../../kit/lineIcons";
import type { TableAlignment } from "../text/markdownBlocks";
import { parseTableText, type ParsedTable } from "../text/tableText";
import { parseUnifiedDiff, type DiffLine } from "../text/unifiedDiff";
import type { InspectorActions } from "./inspectorActions";
import { EmptyState } from "./EmptyState";
import { displayName } from "../../state/displayName";
import { FileNameLabel } from "../../kit/FileNameLabel";

export function languageBadge(artifact: InspectorArtifact): string {
  if (artifact.kind === "diff") return "DIFF";
  if (artifact.kind === "table") return "ТАБЛИЦА";
  return detectCodeLanguage(artifact.language, artifact.filePath ?? artifact.title).toUpperCase();
}

export function CopyButton({ artifact, actions }: { artifact: InspectorArtifact; actions: InspectorActions }) {
  const copied = actions.copiedKey === artifact.id;
  return (
    <button type="button" className="orv-ins-action-btn" onClick={() => actions.copy(artifact.id, artifact.content)}>
      {copied ? <CheckIcon size={13} aria-hidden /> : <CopyIcon size={13} aria-hidden />}
      {copied ? "Скопировано" : "Копировать"}
    </button>
  );
}

const cellAlign = (alignments: readonly TableAlignment[], column: number) => ({ textAlign: alignments[column] ?? "left" });

/** The lines, parsed once per artifact; memoised so that toasts and markers never re-render them. */
const CodeLines = memo(function CodeLines({ artifact }: { artifact: InspectorArtifact }) {
  const lines = useMemo(
    () => highlightCode(artifact.content, artifact.language, artifact.filePath ?? artifact.title),
    [artifact.content, artifact.language, artifact.filePath, artifact.title],
  );
  return (
    <div className="orv-ins-code-lines">
      {lines.map((tokens, index) => (
        <div className="orv-ins-code-line" key={index}>
          <span className="orv-ins-line-num">{index + 1}</span>
          <span className="orv-ins-line-code">
            {tokens.length === 0
              ? "\u00a0"
              : tokens.map((token, at) =>
                  token.kind === "plain" ? (
                    token.text
                  ) : (
                    <span key={at} className={`orv-tok-${token.kind}`}>
                      {token.text}
                    </span>
                  ),
                )}
          </span>
        </div>
      ))}
    </div>
  );
});

const DiffRows = memo(function DiffRows({ lines }: { lines: readonly DiffLine[] }) {
  return (
    <table className="orv-ins-diff-table">
      <tbody>
        {lines.map((line, index) => (
          <tr key={index} className={`orv-ins-diff-row is-${line.kind}`}>
            <td className="orv-ins-diff-ln">{line.oldLineNum ?? ""}</td>
            <td className="orv-ins-diff-ln">{line.newLineNum ?? ""}</td>
            <td className="orv-ins-diff-text">{line.text === "" ? " " : line.text}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
});

export function WideTable({ table, numbered }: { table: Pick<ParsedTable, "headers" | "rows" | "alignments">; numbered: boolean }) {
  return (
    <table className="orv-ins-wide-table">
      <thead>
        <tr>
          {numbered && <th className="orv-ins-wide-th-idx">#</th>}
          {table.headers.map((header, column) => (
            <th key={column} style={cellAlign(table.alignments, column)}>
              {header}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {table.rows.map((row, index) => (
          <tr key={index}>
            {numbered && <td className="orv-ins-wide-td-idx">{index + 1}</td>}
            {row.map((cell, column) => (
              <td key={column} style={cellAlign(table.alignments, column)}>
                {cell}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

interface CodePaneProps {
  artifact: InspectorArtifact | null;
  wrap: boolean;
  onToggleWrap(): void;
  actions: InspectorActions;
}

export function CodePane({ artifact, wrap, onToggleWrap, actions }: CodePaneProps) {
  const kind = artifact?.kind;
  const content = artifact?.content ?? "";
  const diff = useMemo(() => (kind === "diff" ? parseUnifiedDiff(content) : null), [kind, content]);
  const table = useMemo(() => (kind === "table" ? parseTableText(content) : null), [kind, content]);
  if (artifact === null) {
    return (
      <div className="orv-ins-pane">
        <EmptyState icon={CodeIcon} title="Нет выбранного артефакта">
          Нажмите на блок кода, diff или широкую таблицу в чате, чтобы открыть их в полноразмерном инспекторе.
        </EmptyState>
      </div>
    );
  }
  const name = displayName(artifact.filePath ?? artifact.title);
  return (
    <div className="orv-ins-pane" data-pane="code">
      <div className="orv-ins-toolbar">
        <div className="orv-ins-toolbar-meta">
          <span className="orv-ins-lang-badge">{languageBadge(artifact)}</span>
          <FileNameLabel className="orv-ins-artifact-name" name={name} title={name} />
          {diff !== null && (
            <span className="orv-ins-diff-stats">
              <span className="is-add">+{diff.additions}</span>
              <span className="is-sep">/</span>
              <span className="is-del">-{diff.deletions}</span>
            </span>
          )}
          {table !== null && (
            <span className="orv-ins-sub-badge">
              {table.rows.length} строк · {table.headers.length} кол.
            </span>
          )}
        </div>
        <div className="orv-ins-toolbar-actions">
          {artifact.kind !== "table" && (
            <button type="button" className={`orv-ins-action-btn${wrap ? " is-active" : ""}`} title="Переключение переноса строк" onClick={onToggleWrap}>
              <WrapIcon size={13} aria-hidden />
              Перенос
            </button>
          )}
          <CopyButton artifact={artifact} actions={actions} />
          <button type="button" className="orv-ins-action-btn is-primary" disabled={actions.saving} onClick={actions.saveShown}>
            <DownloadIcon size={13} aria-hidden />
            Сохранить на диск
          </button>
        </div>
      </div>
      {table !== null ? (
        <div className="orv-ins-wide-table-wrap">
          <WideTable table={table} numbered />
        </div>
      ) : (
        <div className={`orv-ins-code-scroll${wrap ? " is-wrap" : ""}`} role="region" aria-label="Исходный код">
          {diff !== null ? <DiffRows lines={diff.lines} /> : <CodeLines artifact={artifact} />}
        </div>
      )}
    </div>
  );
}
