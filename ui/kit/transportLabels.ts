// What every view that shows an agent's connection says of it: the transport's label and dot tone,
// and the warning for an agent that is not end-to-end encrypted.

export type TransportTone = "ok" | "accent" | "caution" | "offline";

export interface TransportLabel {
  label: string;
  tone: TransportTone;
}

const TRANSPORTS: Record<string, { name: string; withLatency: (ms: number) => string; tone: TransportTone }> = {
  lan: { name: "LAN", withLatency: (ms) => `LAN ${ms} мс`, tone: "ok" },
  "relay-ru": { name: "Relay RU", withLatency: (ms) => `Relay RU · ${ms} мс`, tone: "accent" },
  "relay-se": { name: "Relay SE", withLatency: (ms) => `Relay SE · ${ms} мс`, tone: "caution" },
};

/** What every place that shows an agent's connection says of an agent that is not end-to-end encrypted. */
export const NOT_END_TO_END = {
  label: "без сквозного шифрования",
  explanation: "Ключ этого агента передан при сопряжении открыто, его мог видеть релей. Шифрование станет сквозным, когда агент сменит ключ.",
} as const;

/** The label and dot tone of an agent's connection; 0 ms counts as a latency. */
export function transportLabel(transport: string, latencyMs?: number): TransportLabel {
  const known = Object.hasOwn(TRANSPORTS, transport) ? TRANSPORTS[transport] : undefined;
  if (!known) return { label: "Оффлайн", tone: "offline" };
  const hasLatency = typeof latencyMs === "number" && Number.isFinite(latencyMs);
  return { label: hasLatency ? known.withLatency(Math.round(latencyMs)) : known.name, tone: known.tone };
}
