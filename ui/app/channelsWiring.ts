// The channels drawer's callbacks for the active agent: each becomes one request of the controller,
// sent without waiting for an answer. An agent that is not connected fails them with "Агент не
// подключён", so the drawer never announces a mailbox that was not sent.
import type { ChannelsDrawerProps } from "../dialogs/channels/ChannelsDrawer";
import type { DesktopController } from "../state/desktopController";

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

export function channelCallbacks(controller: DesktopController, agentId: string): ChannelCallbacks {
  return {
    onChangeApprovalMode: (mode) => controller.setChannelApprovalMode(agentId, mode),
    onAddMailAccount: (form) =>
      controller.saveMailChannel(agentId, {
        provider: "custom",
        label: form.label,
        email: form.email,
        password: form.appPassword,
        imap_host: form.imapHost,
        imap_port: form.imapPort,
        smtp_host: form.smtpHost,
        smtp_port: form.smtpPort,
      }),
    onTestMailAccount: (id) => controller.testMailChannel(agentId, id),
    onRemoveAccount: (id) => controller.removeChannel(agentId, id),
    onStartTelegramLogin: () => controller.startTelegramLogin(agentId),
    onSubmitTelegram2fa: (loginId, password) => controller.verifyTelegramLogin(agentId, loginId, password),
    onStartWhatsAppQr: () => controller.startWhatsAppPairing(agentId),
    onRequestWhatsAppCode: (phone) => controller.startWhatsAppPairing(agentId, phone),
  };
}
