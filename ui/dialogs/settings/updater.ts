// The interface's updater: one question to the host's update checker. Loaded on first use only, so
// the page carries no update code until someone asks. It never asks the host to download or install.
import { isRecord } from "../../connection/protocol/isRecord";
import { rejectionText, type NativeBridge } from "../../state/host/nativeBridge";

export const UPDATE_CHECK_COMMAND = "plugin:updater|check";

/** The host's answer when the manifest names a newer version. */
export interface UpdateDescription {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: unknown;
}

/**
 * The newer version, or null when the running one is the newest. A refusal of the host goes on as
 * its plain message text (the card then shows its generic failure line); the reason is logged here.
 */
export async function checkUpdate(host: Pick<NativeBridge, "call">): Promise<UpdateDescription | null> {
  let answer: unknown;
  try {
    answer = await host.call(UPDATE_CHECK_COMMAND, {});
  } catch (reason) {
    const text = rejectionText(reason);
    console.warn("[updater] the update check was refused:", text);
    throw text;
  }
  if (answer === null || answer === undefined) return null;
  if (!isRecord(answer) || typeof answer.version !== "string" || answer.version === "") {
    throw new Error("ответ средства обновления не распознан");
  }
  return answer as unknown as UpdateDescription;
}
