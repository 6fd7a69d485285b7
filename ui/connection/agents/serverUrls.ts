// Rules for the URLs of an agent: which direct URLs count as the local network, what is a relay
// URL, and how a relay URL's query names the room and the role of each connection. URLs are
// parsed and written back by the standard URL rules; a changed query is written form-encoded.

/** One relay alternative, as an agent announces it and as the agent index stores it. */
export interface RelayRoute {
  url: string;
  /** The agent's own round trip to this relay in ms; null when it has not measured it. */
  server_rtt_ms: number | null;
}

function parseUrl(url: string): URL | null {
  if (typeof url !== "string") return null;
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

function isPrivateIpv4(host: string): boolean {
  const match = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!match) return false;
  const groups = match.slice(1).map(Number);
  if (groups.some((group) => group > 255)) return false;
  const [a, b] = groups as [number, number];
  return a === 127 || a === 10 || (a === 192 && b === 168) || (a === 172 && b >= 16 && b <= 31) || (a === 100 && b >= 64 && b <= 127);
}

/** Whether a URL may serve as an agent's local-network address. */
export function isAllowedLocalServerUrl(url: string): boolean {
  const parsed = parseUrl(url);
  if (!parsed || parsed.hostname === "") return false;
  if (parsed.protocol === "wss:") return true;
  if (parsed.protocol !== "ws:") return false;
  const host = parsed.hostname;
  if (host === "localhost" || host.endsWith(".local") || host === "[::1]" || host === "::1") return true;
  return isPrivateIpv4(host);
}

/** A relay URL names a room in its query, or has "relay" in its host name. */
export function isRelayUrl(url: string): boolean {
  const parsed = parseUrl(url);
  if (!parsed) return false;
  return parsed.searchParams.has("room") || parsed.hostname.toLowerCase().includes("relay");
}

/**
 * A hello may offer local-network plaintext only on a direct URL that is itself TLS: the agent's
 * own certificate then protects the frames instead of the envelope.
 */
export function offersLanPlaintext(url: string): boolean {
  return url.startsWith("wss://") && !isRelayUrl(url);
}

function mustParse(url: string): URL {
  const parsed = parseUrl(url);
  if (!parsed) throw new Error(`Invalid server URL: ${String(url)}`);
  return parsed;
}

/** The URL the desktop opens to join a room (its own role "frontend"); a direct URL stays as it is. */
export function relayFrontendUrl(url: string, room?: string): string {
  if (!room && !isRelayUrl(url)) return url;
  const parsed = mustParse(url);
  parsed.searchParams.delete("role");
  if (room) {
    parsed.searchParams.delete("room");
    parsed.searchParams.append("role", "frontend");
    parsed.searchParams.append("room", room);
  } else {
    parsed.searchParams.append("role", "frontend");
  }
  return parsed.toString();
}

/** The stored server URL of a paired agent: its relay URL with the room "dev-<deviceId>" and no role. */
export function relayDeviceServer(url: string, deviceId: string): string {
  if (!isRelayUrl(url)) return url;
  const parsed = mustParse(url);
  parsed.searchParams.delete("role");
  parsed.searchParams.set("room", `dev-${deviceId}`);
  return parsed.toString();
}

/** The URL of a measurement connection: no room, role "probe". Fails on a URL that does not parse. */
export function relayProbeUrl(url: string): string {
  const parsed = mustParse(url);
  parsed.searchParams.delete("room");
  parsed.searchParams.set("role", "probe");
  return parsed.toString();
}

/** The most relay alternatives an agent's welcome may leave in the index; later ones are dropped. */
export const MAX_RELAY_ROUTES = 8;
/** The longest relay URL kept, in characters. */
export const MAX_RELAY_URL_CHARS = 512;

/**
 * The relay alternatives the connection may use, as they are stored and probed: well-formed routes
 * whose URL is short enough and reachable by the rules of a local-network URL (TLS anywhere, plain
 * WebSocket only on this computer or the local network), each URL once, at most `MAX_RELAY_ROUTES`.
 * An agent's list is outside input: its size and its hosts are bounded here, not trusted.
 */
export function usableRelayRoutes(entries: readonly unknown[]): RelayRoute[] {
  const routes: RelayRoute[] = [];
  const seen = new Set<string>();
  for (const entry of entries) {
    if (routes.length === MAX_RELAY_ROUTES) break;
    if (typeof entry !== "object" || entry === null) continue;
    const { url, server_rtt_ms } = entry as { url?: unknown; server_rtt_ms?: unknown };
    if (typeof url !== "string" || url.length > MAX_RELAY_URL_CHARS || seen.has(url) || !isAllowedLocalServerUrl(url)) continue;
    seen.add(url);
    routes.push({ url, server_rtt_ms: typeof server_rtt_ms === "number" && Number.isFinite(server_rtt_ms) ? server_rtt_ms : null });
  }
  return routes;
}

export function isRelayRoute(value: unknown): value is RelayRoute {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const route = value as Record<string, unknown>;
  return typeof route.url === "string" && (route.server_rtt_ms === null || typeof route.server_rtt_ms === "number");
}

/** Reads a stored relay list (JSON text), its usable routes only; nothing when it is missing, malformed or empty. */
export function parseRelayRoutes(text: string | null | undefined): RelayRoute[] | undefined {
  if (!text) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!Array.isArray(value)) return undefined;
  const routes = usableRelayRoutes(value.filter(isRelayRoute));
  return routes.length > 0 ? routes : undefined;
}
