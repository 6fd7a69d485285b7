// The updates card's check: the host's update checker when the page runs inside the host, a fixed
// up-to-date answer outside it, or the owner's own check when one is supplied.
import type { NativeBridge } from "../../state/host/nativeBridge";
import type { UpdateDescription } from "./updater";

/** The running version, equal to the host's built-in package version. */
export const APP_VERSION = "1.0.0";
/** The update manifest's address, the same as the host's one configured updater endpoint. */
export const UPDATE_MANIFEST_URL = "https://orv.example/desktop/latest.json";
/** The host's update checker by name, as the card mentions it. */
export const UPDATE_CHECKER_NAME = "Orv Updater";

export type UpdateCheckStatus = "up-to-date" | "available" | "installed" | "error";

export interface UpdateCheckResult {
  status: UpdateCheckStatus;
  /** The running version (up to date) or the version found (available). */
  version?: string;
  notes?: string;
  message: string;
}

export interface UpdateCheckServices {
  /** An owner's own check; when given it replaces the built-in one. */
  onCheckUpdates?: () => Promise<UpdateCheckResult>;
  host: Pick<NativeBridge, "isNativeHost" | "call">;
  /** The updater module, loaded the first time it is asked for. */
  loadUpdater: () => Promise<{ checkUpdate(host: Pick<NativeBridge, "call">): Promise<UpdateDescription | null> }>;
}

export const loadUpdaterModule: UpdateCheckServices["loadUpdater"] = () => import("./updater");

async function builtInCheck(version: string, services: UpdateCheckServices): Promise<UpdateCheckResult> {
  if (!services.host.isNativeHost()) {
    return {
      status: "up-to-date",
      version,
      message: `Установлена актуальная версия ${version} (проверка ${UPDATE_CHECKER_NAME} активна в десктопной сборке).`,
    };
  }
  const updater = await services.loadUpdater();
  const update = await updater.checkUpdate(services.host);
  if (!update) return { status: "up-to-date", version, message: `У вас установлена последняя версия Orv Desktop (${version}).` };
  return {
    status: "available",
    version: update.version,
    ...(update.body ? { notes: update.body } : {}),
    message: `Доступно обновление Orv Desktop ${update.version}.`,
  };
}

/** Runs one check and turns every outcome, failures included, into the result line's record. */
export async function checkForUpdates(version: string, services: UpdateCheckServices): Promise<UpdateCheckResult> {
  try {
    return services.onCheckUpdates ? await services.onCheckUpdates() : await builtInCheck(version, services);
  } catch (failure) {
    if (failure instanceof Error && failure.message) {
      return { status: "error", message: `Ошибка проверки обновлений: ${failure.message}` };
    }
    return { status: "error", message: "Не удалось проверить обновления" };
  }
}
