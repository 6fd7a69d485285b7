// What a pairing target protects, told to the user before it is paired: a target without the
// agent's key pairs over an unsealed first session (the agent hands the device key over in the
// clear), and a "ws://" address outside this computer and the local network carries it without TLS.
import type { PairingTarget } from "../../connection/pairing/pairingInput";
import { isAllowedLocalServerUrl } from "../../connection/agents/serverUrls";

export const NOT_END_TO_END_TEXT =
  "Без ключа агента сопряжение не защищено сквозным шифрованием: ключ устройства проходит через сервер в открытом виде. " +
  "Сразу после подключения Orv Desktop попросит агента сменить ключ, если агент это умеет.";

export const PLAIN_WS_TITLE = "Адрес без TLS";

/** Whether pairing the target is end-to-end from its first frame (the agent's key is known). */
export function pairsEndToEnd(target: PairingTarget): boolean {
  return typeof target.spk === "string" && target.spk !== "";
}

/**
 * The "ws://" address of the target that leaves this computer and the local network, or null.
 * Such an address is paired only after the user has confirmed the warning.
 */
export function unencryptedRemoteUrl(target: PairingTarget): string | null {
  const urls = [target.server, ...(target.directUrl ? [target.directUrl] : []), ...target.relayUrls];
  return urls.find((url) => /^ws:/i.test(url.trim()) && !isAllowedLocalServerUrl(url.trim())) ?? null;
}

export function plainWsWarning(url: string): string {
  return (
    `${url} — соединение без шифрования канала (ws://) с адресом вне этого компьютера и локальной сети. ` +
    "Сервер и всё на пути к нему видят код и служебные данные сопряжения. Подключайтесь так, только если доверяете этой сети."
  );
}
