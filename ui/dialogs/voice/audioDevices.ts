// The audio check's device list and loopback test: the host's answers inside the desktop window, the
// page's own media devices and fallback results outside it.
import type { LoopbackTestResult } from "../../connection/platform/hostTypes";
import { orFallback, type NativeBridge } from "../../state/host/nativeBridge";

export type { LoopbackTestResult } from "../../connection/platform/hostTypes";

export interface AudioDeviceEntry {
  id: string;
  name: string;
  isDefault: boolean;
}

export interface AudioDeviceList {
  inputs: AudioDeviceEntry[];
  outputs: AudioDeviceEntry[];
  selectedInputId: string | null;
  selectedOutputId: string | null;
}

export const NO_DEVICES: AudioDeviceList = { inputs: [], outputs: [], selectedInputId: null, selectedOutputId: null };

export const LOOPBACK_OUTSIDE_DESKTOP = "Нативный аудиодвижок доступен в десктопном окне Orv (Orv Desktop). В браузере используется WebAudio fallback.";
export const LOOPBACK_NO_RESULT = "Тест петли не вернул результат";

type Bridge = Pick<NativeBridge, "isNativeHost" | "call">;

/** What the panel reads of the page's media devices. */
export interface PageMediaDevice {
  kind: string;
  deviceId: string;
  label: string;
}
export interface PageMediaDevices {
  enumerateDevices(): Promise<PageMediaDevice[]>;
}

function pageEntries(devices: readonly PageMediaDevice[], kind: string, idPrefix: string, namePrefix: string): AudioDeviceEntry[] {
  return devices
    .filter((device) => device.kind === kind)
    .map((device, index) => ({
      id: device.deviceId || `${idPrefix}${index}`,
      name: device.label || `${namePrefix} ${index + 1}`,
      isDefault: index === 0 || device.deviceId === "default",
    }));
}

/** The page's own device list; a choice already made stays, else the first entry is chosen. */
export function pageDeviceList(devices: readonly PageMediaDevice[], current: AudioDeviceList): AudioDeviceList {
  const inputs = pageEntries(devices, "audioinput", "in-", "Микрофон");
  const outputs = pageEntries(devices, "audiooutput", "out-", "Динамики");
  return {
    inputs,
    outputs,
    selectedInputId: current.selectedInputId ?? inputs[0]?.id ?? null,
    selectedOutputId: current.selectedOutputId ?? outputs[0]?.id ?? null,
  };
}

/** The host's list when it answers; else the page's; else the current list unchanged. */
export async function refreshDeviceList(bridge: Bridge, media: PageMediaDevices | undefined, current: AudioDeviceList): Promise<AudioDeviceList> {
  if (bridge.isNativeHost()) {
    const answer = await orFallback(bridge.call("audio_list_devices"));
    if (answer && Array.isArray(answer.inputs) && Array.isArray(answer.outputs)) return answer;
  }
  if (typeof media?.enumerateDevices !== "function") return current;
  try {
    return pageDeviceList(await media.enumerateDevices(), current);
  } catch {
    return current;
  }
}

const REFUSED = Symbol("refused");

/** Sends a device pair; true when the host took it (outside the host nothing is sent and nothing refused). */
export async function selectDevices(bridge: Bridge, inputId: string | null, outputId: string | null): Promise<boolean> {
  const answer = await orFallback(bridge.call("audio_select_devices", { inputId, outputId }), REFUSED);
  return answer !== REFUSED || !bridge.isNativeHost();
}

/** The owner's test when given, else the host's, with the fallback texts for no host and no result. */
export async function runLoopbackTest(bridge: Bridge, ownTest?: () => Promise<LoopbackTestResult>): Promise<LoopbackTestResult> {
  if (ownTest) return ownTest();
  const answer = await orFallback(bridge.call("audio_loopback_test"), { ok: false, error: LOOPBACK_OUTSIDE_DESKTOP });
  return answer ?? { ok: false, error: LOOPBACK_NO_RESULT };
}
