// The drawer in which the user manages the active agent's outside channels: mailboxes, the Telegram
// and WhatsApp accounts and the approval mode. It shows only what the agent reported; every action
// becomes one request through the owner's callbacks. Its own state (tab, forms, notes, phone number)
// lives as long as the drawer stays mounted, also while it is closed.
import { useEffect, useRef, useState } from "react";
import { CrossIcon, MailIcon, MessageCircleIcon, SendIcon, ShieldCheckIcon, type LineIcon } from "../../workspace/lineIcons";
import { ErrorAlert } from "../pairing/ErrorAlert";
import { APPROVAL_MODES, approvalHint, channelTabEntries, type ApprovalModeId, type ChannelEntry } from "./channelEntries";
import { MailTab, useMailTab } from "./MailTab";
import type { NormalizedMailForm } from "./mailForm";
import { fireRequest } from "./sendFailure";
import { TelegramTab, useTelegramTab } from "./TelegramTab";
import { WhatsAppTab, useWhatsAppTab } from "./WhatsAppTab";

export type ChannelsTab = "mail" | "telegram" | "whatsapp";

export interface ChannelsDrawerProps {
  open: boolean;
  onClose: () => void;
  accounts: readonly ChannelEntry[];
  approvalMode: string;
  onChangeApprovalMode: (mode: ApprovalModeId) => void;
  onAddMailAccount: (form: NormalizedMailForm) => Promise<unknown> | void;
  onTestMailAccount: (id: string) => void;
  onRemoveAccount: (id: string) => void;
  onStartTelegramLogin: () => void;
  onSubmitTelegram2fa: (loginId: string, password: string) => Promise<unknown> | void;
  onStartWhatsAppQr: () => void;
  onRequestWhatsAppCode: (phone: string) => Promise<unknown> | void;
  onOpenExternalUrl?: (url: string) => Promise<unknown> | void;
  initialTab?: ChannelsTab;
  /** Why the agent cannot be asked now (its link is down); shown above the tabs while given. */
  linkError?: string;
}

const TABS: { tab: ChannelsTab; icon: LineIcon; text: (mailCount: number) => string }[] = [
  { tab: "mail", icon: MailIcon, text: (mailCount) => `Почта (${mailCount})` },
  { tab: "telegram", icon: SendIcon, text: () => "Telegram" },
  { tab: "whatsapp", icon: MessageCircleIcon, text: () => "WhatsApp" },
];

export function ChannelsDrawer(props: ChannelsDrawerProps) {
  const { open, onClose, accounts, approvalMode } = props;
  const owner = useRef(props);
  owner.current = props;
  const entries = channelTabEntries(accounts);

  const [tab, setTab] = useState<ChannelsTab>(props.initialTab ?? "mail");
  const mail = useMailTab((form) => owner.current.onAddMailAccount(form));
  const telegram = useTelegramTab({
    onSubmitTelegram2fa: (loginId, password) => owner.current.onSubmitTelegram2fa(loginId, password),
    onOpenExternalUrl: props.onOpenExternalUrl && ((url) => owner.current.onOpenExternalUrl?.(url)),
  });
  const whatsapp = useWhatsAppTab(entries.whatsapp?.code8, (phone) => owner.current.onRequestWhatsAppCode(phone));

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      owner.current.onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  if (!open) return null;
  const remove = (id: string) => fireRequest(() => owner.current.onRemoveAccount(id));

  let body;
  switch (tab) {
    case "mail":
      body = (
        <MailTab
          state={mail}
          accounts={entries.mail}
          onTest={(id) => fireRequest(() => owner.current.onTestMailAccount(id))}
          onRemove={remove}
        />
      );
      break;
    case "telegram":
      body = (
        <TelegramTab
          state={telegram}
          entry={entries.telegram}
          onStartLogin={() => fireRequest(() => owner.current.onStartTelegramLogin())}
          onRemove={remove}
        />
      );
      break;
    case "whatsapp":
      body = (
        <WhatsAppTab
          state={whatsapp}
          entry={entries.whatsapp}
          onStartQr={() => fireRequest(() => owner.current.onStartWhatsAppQr())}
          onRemove={remove}
        />
      );
      break;
    default: {
      const never: never = tab;
      throw new Error(`unknown channels tab ${String(never)}`);
    }
  }

  return (
    <div className="orv-ps-drawer-backdrop" role="dialog" aria-modal="true" aria-label="Внешние каналы" onClick={onClose}>
      <aside className="orv-ps-drawer orv-channels-drawer" onClick={(event) => event.stopPropagation()}>
        <header className="orv-ps-header">
          <div className="orv-ps-header-title">
            <span className="orv-ps-header-icon">
              <SendIcon size={17} />
            </span>
            <div>
              <h2>Внешние каналы</h2>
              <p className="orv-ps-header-subtitle">
                Почта IMAP/SMTP, Telegram и WhatsApp (<code>channels_v1</code>)
              </p>
            </div>
          </div>
          <button type="button" className="orv-ps-close-btn" aria-label="Закрыть шторку внешних каналов" onClick={onClose}>
            <CrossIcon size={16} />
          </button>
        </header>
        <div className="orv-ch-approval">
          <div className="orv-ps-card-row">
            <h3 className="orv-ps-section-title orv-ch-approval-title">
              <ShieldCheckIcon size={15} />
              Подтверждение исходящей отправки
            </h3>
          </div>
          <div className="orv-ps-segmented" role="radiogroup" aria-label="Режим подтверждения отправки">
            {APPROVAL_MODES.map((mode) => (
              <button
                key={mode.id}
                type="button"
                role="radio"
                aria-checked={approvalMode === mode.id}
                className={`orv-ps-seg-btn${approvalMode === mode.id ? " is-active" : ""}`}
                onClick={() => fireRequest(() => owner.current.onChangeApprovalMode(mode.id))}
              >
                {mode.label}
              </button>
            ))}
          </div>
          <p className="orv-ps-muted">{approvalHint(approvalMode)}</p>
        </div>
        <div className="orv-ps-tabs" role="tablist" aria-label="Каналы связи">
          {TABS.map(({ tab: id, icon: Icon, text }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`orv-ps-tab${tab === id ? " is-active" : ""}`}
              onClick={() => setTab(id)}
            >
              <Icon size={15} />
              {text(entries.mail.length)}
            </button>
          ))}
        </div>
        <div className="orv-ps-body">
          <ErrorAlert text={props.linkError ?? null} />
          {body}
        </div>
      </aside>
    </div>
  );
}
