// The hand-over of the agents of one QR login to the dialog's owner. Each agent is paired on its own:
// one that fails does not keep the later ones from pairing (a phone hands over its whole list every
// time, so an agent that is already paired must not hide the new ones behind it). An agent already
// paired counts as there; a full agent list ends the rest. Every agent left unpaired is reported.
import type { PairingTarget } from "../../connection/pairing/pairingInput";
import { PAIRED_DEVICE_ID_FAILURES } from "../../connection/socketTypes";
import { displayName } from "../../state/displayName";
import { storeAwareMessage } from "../../state/failureText";

export interface PairingFailure {
  /** The agent's name in «» quotes, else its ticket. */
  label: string;
  message: string;
}

export interface PairingOwner {
  onPairedTarget: (target: PairingTarget) => Promise<unknown>;
  onPairedTargets?: (targets: PairingTarget[]) => Promise<unknown>;
}

const ALREADY_PAIRED = "agent_already_paired";
const LIST_FULL = "max_agents_reached";

/** A pairing that broke the protocol, said in the user's language; the cause tells a bad device id. */
export const PROTOCOL_FAILURE_TEXT = "Агент ответил не по протоколу сопряжения. Агент не добавлен.";
export const BAD_DEVICE_ID_TEXT = "Агент прислал недопустимый идентификатор устройства. Агент не добавлен.";

function protocolFailureText(error: Error): string {
  const cause = error.cause instanceof Error ? error.cause.message : "";
  return (PAIRED_DEVICE_ID_FAILURES as readonly string[]).includes(cause) ? BAD_DEVICE_ID_TEXT : PROTOCOL_FAILURE_TEXT;
}

/** The text a failed pairing shows: the protocol failure and a full store in words, else the error's message or the fallback. */
export function failureMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message === "protocol_error") return protocolFailureText(error);
  return storeAwareMessage(error, fallback);
}

function labelOf(target: PairingTarget): string {
  return target.agentName ? `«${displayName(target.agentName)}»` : target.ticket;
}

/** One line per failure: "«Name»: error". */
export function formatPairingFailures(failures: readonly PairingFailure[]): string {
  return failures.map((failure) => `${failure.label}: ${failure.message}`).join("\n");
}

/** Pairs the targets in order, one after another; answers the agents left unpaired with their errors. */
export async function deliverPairingTargets(targets: readonly PairingTarget[], owner: PairingOwner): Promise<PairingFailure[]> {
  if (targets.length === 0) return [];
  if (owner.onPairedTargets) {
    try {
      await owner.onPairedTargets([...targets]);
      return [];
    } catch (error) {
      return [{ label: targets.map(labelOf).join(", "), message: failureMessage(error, "Ошибка подключения к релею") }];
    }
  }
  const failures: PairingFailure[] = [];
  for (let i = 0; i < targets.length; i += 1) {
    const target = targets[i] as PairingTarget;
    try {
      await owner.onPairedTarget(target);
    } catch (error) {
      const message = failureMessage(error, "Ошибка подключения к релею");
      if (message === ALREADY_PAIRED) continue;
      failures.push({ label: labelOf(target), message });
      if (message === LIST_FULL) {
        for (const rest of targets.slice(i + 1)) failures.push({ label: labelOf(rest), message });
        break;
      }
    }
  }
  return failures;
}
