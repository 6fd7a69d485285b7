// Where the desktop reaches its agents when nothing else names a relay: the relays the pairing
// dialog offers and the default relay list are this one table. Host names are deployment settings
// and live here only.

export interface RelayPreset {
  /** Stable id a stored choice refers to. */
  id: string;
  label: string;
  /** The short label of the dialog's segmented control. */
  short: string;
  /** The relay's WebSocket URL (wss, path "/ws"). */
  url: string;
}

/**
 * The one test seam: end-to-end tests set this page global before the page's scripts run (a browser
 * init script, or the host's test-script injection) to point the presets at their own relay, by id.
 * Nothing else reads it, and the product never sets it.
 */
export const TEST_RELAY_PRESETS_GLOBAL = "__ORV_TEST_RELAY_URLS__";

function testRelayUrl(id: string): string | undefined {
  const urls = (globalThis as Record<string, unknown>)[TEST_RELAY_PRESETS_GLOBAL] as Record<string, unknown> | undefined;
  const url = typeof urls === "object" && urls !== null ? urls[id] : undefined;
  return typeof url === "string" ? url : undefined;
}

function preset(id: string, label: string, short: string, url: string): RelayPreset {
  return Object.freeze({ id, label, short, url: testRelayUrl(id) ?? url });
}

/** The regional relay first, then the global one. */
export const RELAY_PRESETS: readonly RelayPreset[] = Object.freeze([
  preset("ru", "Relay RU", "RU", "wss://relay-ru.orv.app/ws"),
  preset("se", "Relay SE", "SE", "wss://relay-se.orv.app/ws"),
]);

/** The relays used when a caller gives none: every preset, in the presets' order. */
export const DEFAULT_RELAY_URLS: readonly string[] = Object.freeze(RELAY_PRESETS.map((preset) => preset.url));

/** The maker's web pairing address: a pairing link's query may follow it directly after "?". */
export const WEB_PAIRING_ADDRESS = "https://orv.app/connect";
