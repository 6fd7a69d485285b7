// What every view that shows an agent's connection says of it: the transport's label and dot tone,
// and the warning for an agent that is not end-to-end encrypted.

export type TransportTone = "ok" | "accent" | "caution" | "offline";

export interface TransportLabel {
  label: string;
  tone: TransportTone;
}

/** Each transport's name, what stands between the name and a latency, and its dot tone. */
const TRANSPORTS: Record<string, { name: string; separator: string; tone: TransportTone }> = {
  lan: { name: "LAN", separator: " ", tone: "ok" },
  "relay-ru": { name: "Relay RU", separator: " · ", tone: "accent" },
  "relay-se": { name: "Relay SE", separator: " · ", tone: "caution" },
};

/** What every place that shows an agent's connection says of an agent that is not end-to-end encrypted. */
export const NOT_END_TO_END = {
  label: "без сквозного шифрования",
  explanation: "Ключ этого агента передан при сопряжении открыто, его мог видеть релей. Шифрование станет сквозным, когда агент сменит ключ.",
} as const;

/**
 * The label and dot tone of an agent's connection; 0 ms counts as a latency. `latencySeparator`, when
 * given, stands before the latency of every transport (the quick launcher writes "LAN · 12 мс").
 */
export function transportLabel(transport: string, latencyMs?: number, latencySeparator?: string): TransportLabel {
  const known = Object.hasOwn(TRANSPORTS, transport) ? TRANSPORTS[transport] : undefined;
  if (!known) return { label: "Оффлайн", tone: "offline" };
  if (typeof latencyMs !== "number" || !Number.isFinite(latencyMs)) return { label: known.name, tone: known.tone };
  return { label: `${known.name}${latencySeparator ?? known.separator}${Math.round(latencyMs)} мс`, tone: known.tone };
}
