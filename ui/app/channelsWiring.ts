// The channels drawer's callbacks for the active agent: each becomes one request of the agent's
// connection, sent without waiting for an answer. With no connection at all they fail as the
// controller does ("Агент не подключён"), so the drawer never announces a mailbox that was not sent.
import type { AgentConnection } from "../connection/agentConnection";
import type { ChannelsDrawerProps } from "../dialogs/channels/ChannelsDrawer";
import { NOT_CONNECTED, type DesktopController } from "../state/desktopController";

export type ChannelCallbacks = Pick<
  ChannelsDrawerProps,
  | "onChangeApprovalMode"
  | "onAddMailAccount"
  | "onTestMailAccount"
  | "onRemoveAccount"
  | "onStartTelegramLogin"
  | "onSubmitTelegram2fa"
  | "onStartWhatsAppQr"
  | "onRequestWhatsAppCode"
>;

export function channelCallbacks(controller: DesktopController, agentId: string, connection: AgentConnection | undefined): ChannelCallbacks {
  const socket = (): AgentConnection => {
    if (connection === undefined) throw new Error(NOT_CONNECTED);
    return connection;
  };
  return {
    onChangeApprovalMode: (mode) => controller.setChannelApprovalMode(agentId, mode),
    onAddMailAccount: (form) => {
      socket().saveMailChannel({
        provider: "custom",
        label: form.label,
        email: form.email,
        password: form.appPassword,
        imap_host: form.imapHost,
        imap_port: form.imapPort,
        smtp_host: form.smtpHost,
        smtp_port: form.smtpPort,
      });
    },
    onTestMailAccount: (id) => {
      socket().testMailChannel({ id });
    },
    onRemoveAccount: (id) => {
      socket().removeChannel(id);
    },
    onStartTelegramLogin: () => {
      socket().startTelegramQrLogin();
    },
    onSubmitTelegram2fa: (loginId, password) => {
      socket().verifyTelegramLogin({ login_id: loginId, password });
    },
    onStartWhatsAppQr: () => {
      socket().startWhatsAppPairing({ mode: "qr" });
    },
    onRequestWhatsAppCode: (phone) => {
      socket().startWhatsAppPairing({ mode: "code", phone });
    },
  };
}
