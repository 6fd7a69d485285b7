// The approval and clarification cards of a message. They show the request and report the user's
// choice; the shell settles a card once the decision has been handed over.
import type { ApprovalDecision, ApprovalStatus, ApprovalView, ClarifyView } from "../../state/viewRecords";
import { ShieldAlertIcon, ShieldCheckIcon, ShieldCrossIcon } from "../../kit/lineIcons";
import { boundedBidi, displayName } from "../../state/displayName";

export const CLARIFY_BUTTON_LIMIT = 4;

const SETTLED_LINES: Readonly<Record<Exclude<ApprovalStatus, "pending">, string>> = {
  allowed_once: "✓ Разрешено на один запуск",
  allowed_always: "✓ Разрешено всегда",
  denied: "✕ Отклонено пользователем",
};

function StatusIcon({ status }: { status: ApprovalStatus }) {
  if (status === "pending") return <ShieldAlertIcon size={17} color="var(--orv-accent)" aria-hidden="true" />;
  if (status === "denied") return <ShieldCrossIcon size={17} color="var(--orv-warn)" aria-hidden="true" />;
  return <ShieldCheckIcon size={17} color="var(--orv-ok)" aria-hidden="true" />;
}

export interface ApprovalCardProps {
  approval: ApprovalView;
  onApproveDecision?: (approvalId: string, decision: ApprovalDecision) => void;
}

export function ApprovalCard({ approval, onApproveDecision }: ApprovalCardProps) {
  const decide = (decision: ApprovalDecision) => onApproveDecision?.(approval.id, decision);
  /** Only the answers the request offers get a button. */
  const offers = (decision: ApprovalDecision) => approval.decisions?.includes(decision) ?? true;
  const meta = [
    approval.channel ? `Канал: ${displayName(approval.channel)}` : "",
    approval.recipient ? `Получатель: ${displayName(approval.recipient)}` : "",
  ].filter((part) => part !== "");
  return (
    <div className="orv-approval-card" data-approval-id={approval.id}>
      <div className="orv-approval-head">
        <span className="orv-approval-title">
          <StatusIcon status={approval.status} />
          {boundedBidi(approval.title)}
        </span>
        <span className="orv-kbd">{approval.kind === "chappr" ? "Внешний канал" : "Подтверждение"}</span>
      </div>
      {meta.length > 0 && (
        <div className="orv-approval-meta">
          {meta.map((part) => (
            <span key={part}>{part}</span>
          ))}
        </div>
      )}
      {approval.command ? <pre className="orv-approval-code">{boundedBidi(approval.command)}</pre> : null}
      {approval.preview ? <div className="orv-approval-preview">{boundedBidi(approval.preview)}</div> : null}
      {approval.status === "pending" ? (
        <div className="orv-approval-actions">
          {offers("allowed_once") && (
            <button type="button" className="orv-btn-approve" onClick={() => decide("allowed_once")}>
              Разрешить 1 раз <span className="orv-kbd">Alt+Y</span>
            </button>
          )}
          {offers("allowed_always") && (
            <button type="button" className="orv-btn-always" onClick={() => decide("allowed_always")}>
              Всегда
            </button>
          )}
          {offers("denied") && (
            <button type="button" className="orv-btn-deny" onClick={() => decide("denied")}>
              Отклонить <span className="orv-kbd">Alt+N</span>
            </button>
          )}
        </div>
      ) : (
        <div className="orv-approval-settled">{SETTLED_LINES[approval.status]}</div>
      )}
    </div>
  );
}

export interface ClarifyCardProps {
  clarify: ClarifyView;
  onClarifySelect?: (clarifyId: string, label: string) => void;
}

export function ClarifyCard({ clarify, onClarifySelect }: ClarifyCardProps) {
  const answered = clarify.status === "answered";
  return (
    <div className="orv-clarify-card" data-clarify-id={clarify.id}>
      <div className="orv-clarify-question">{boundedBidi(clarify.question)}</div>
      <div className="orv-clarify-choices">
        {clarify.choices.slice(0, CLARIFY_BUTTON_LIMIT).map((label, i) => (
          <button
            key={`${i}:${label}`}
            type="button"
            className={`orv-clarify-option${label === clarify.selected ? " is-selected" : ""}`}
            disabled={answered}
            onClick={() => onClarifySelect?.(clarify.id, label)}
          >
            <span className="orv-clarify-num">{i + 1}</span>
            <span>{displayName(label)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
