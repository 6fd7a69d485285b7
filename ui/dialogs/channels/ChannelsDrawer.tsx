// The drawer in which the user manages the active agent's outside channels: mailboxes, the Telegram
// and WhatsApp accounts and the approval mode. It shows only what the agent reported; every action
// becomes one request through the owner's callbacks. Its own state (tab, forms, notes, phone number)
// lives as long as the drawer stays mounted, also while it is closed.
import { useState } from "react";
import { MailIcon, MessageCircleIcon, SendIcon, ShieldCheckIcon, type LineIcon } from "../../kit/lineIcons";
import { useLatest } from "../../kit/useLatest";
import { DialogFrame } from "../DialogFrame";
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
  /** The agent's channels past the page's bound, not listed. */
  accountsLeftOut?: number;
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
  const { open, accounts, approvalMode } = props;
  const owner = useLatest(props);
  const entries = channelTabEntries(accounts);

  const [tab, setTab] = useState<ChannelsTab>(props.initialTab ?? "mail");
  const mail = useMailTab((form) => owner.current.onAddMailAccount(form));
  const telegram = useTelegramTab({
    onSubmitTelegram2fa: (loginId, password) => owner.current.onSubmitTelegram2fa(loginId, password),
    onOpenExternalUrl: props.onOpenExternalUrl && ((url) => owner.current.onOpenExternalUrl?.(url)),
  });
  const whatsapp = useWhatsAppTab(entries.whatsapp?.code8, (phone) => owner.current.onRequestWhatsAppCode(phone));

  if (!open) return null;
  const remove = (id: string) => fireRequest(() => owner.current.onRemoveAccount(id));

  let body;
  switch (tab) {
    case "mail":
      body = (
        <MailTab
          state={mail}
          accounts={entries.mail}
          leftOut={props.accountsLeftOut ?? 0}
          onTest={(id) => fireRequest(() => owner.current.onTestMailAccount(id))}
          onRemove={remove}
        />
      );
      break;
    case "telegram":
      body = (
        <TelegramTab state={telegram} entry={entries.telegram} onStartLogin={() => fireRequest(() => owner.current.onStartTelegramLogin())} onRemove={remove} />
      );
      break;
    case "whatsapp":
      body = <WhatsAppTab state={whatsapp} entry={entries.whatsapp} onStartQr={() => fireRequest(() => owner.current.onStartWhatsAppQr())} onRemove={remove} />;
      break;
    default: {
      const never: never = tab;
      throw new Error(`unknown channels tab ${String(never)}`);
    }
  }

  return (
    <DialogFrame
      kind="drawer"
      panelClass="orv-channels-drawer"
      label="Внешние каналы"
      icon={<SendIcon size={17} />}
      title="Внешние каналы"
      subtitle={
        <>
          Почта IMAP/SMTP, Telegram и WhatsApp (<code>channels_v1</code>)
        </>
      }
      closeLabel="Закрыть шторку внешних каналов"
      onClose={() => owner.current.onClose()}
      beforeTabs={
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
      }
      tabs={{
        label: "Каналы связи",
        active: tab,
        onSelect: setTab,
        items: TABS.map(({ tab: id, icon: Icon, text }) => ({
          id,
          content: (
            <>
              <Icon size={15} />
              {text(entries.mail.length)}
            </>
          ),
        })),
      }}
    >
      <div className="orv-ps-body">
        <ErrorAlert text={props.linkError ?? null} />
        {body}
      </div>
    </DialogFrame>
  );
}
