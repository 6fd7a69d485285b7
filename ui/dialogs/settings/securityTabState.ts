// The security tab's state: the PIN form and the last update check. The settings drawer holds it (it
// calls the hook and hands the result to the tab), so it outlives tab switches and a closed drawer and
// ends only with the drawer, when the application locks.
import { useCallback, useMemo, useState } from "react";
import type { UpdateCheckResult } from "./updateCheck";

/** The fields of the settings record that the security tab reads and writes. */
export interface SecuritySettings {
  appLockEnabled: boolean;
  appLockTimeoutMin: number;
  appLockPinHash?: string;
  autoUpdateEnabled: boolean;
}

export type UpdateSecuritySettings = (partial: Partial<SecuritySettings>) => void | Promise<void>;

export interface PinFormState {
  current: string;
  next: string;
  repeat: string;
  error: string | null;
  success: string | null;
  busy: boolean;
}

export interface UpdateCheckState {
  checking: boolean;
  result: UpdateCheckResult | null;
}

export interface SecurityTabState {
  pinForm: PinFormState;
  changePinForm(change: Partial<PinFormState>): void;
  updates: UpdateCheckState;
  changeUpdates(change: Partial<UpdateCheckState>): void;
}

export const EMPTY_PIN_FORM: PinFormState = { current: "", next: "", repeat: "", error: null, success: null, busy: false };
const IDLE_UPDATES: UpdateCheckState = { checking: false, result: null };

export function useSecurityTabState(): SecurityTabState {
  const [pinForm, setPinForm] = useState(EMPTY_PIN_FORM);
  const [updates, setUpdates] = useState(IDLE_UPDATES);
  const changePinForm = useCallback((change: Partial<PinFormState>) => setPinForm((state) => ({ ...state, ...change })), []);
  const changeUpdates = useCallback((change: Partial<UpdateCheckState>) => setUpdates((state) => ({ ...state, ...change })), []);
  return useMemo(() => ({ pinForm, changePinForm, updates, changeUpdates }), [pinForm, changePinForm, updates, changeUpdates]);
}
