// Whatever the user holds for a new agent — a transfer code, a pairing link, a JSON ticket or the
// local agent's ticket — becomes one `PairingTarget` here. Everything is a pure function of its
// input; every failure is an error whose message is one of the Russian sentences below, shown to
// the user unchanged. Tickets are secrets: nothing here logs them or puts them into a message.
// The helpers are shared with the QR login only; screens call the parsers.
import { base64UrlDecode, base64UrlEncode } from "../protocol/base64";
import { DEFAULT_RELAY_URLS, WEB_PAIRING_ADDRESS } from "./relayPresets";

export const PAIRING_ERRORS = {
  noServer: "Не указан адрес сервера",
  badUrl: "Недопустимый адрес WebSocket",
  userInfo: "Адрес WebSocket с именем пользователя или паролем (часть до «@») не принимается",
  badTicket: "Билет должен содержать 8 допустимых символов",
  badBase64: "Некорректные данные base64url",
  badLength: "Некорректная длина или кодировка",
  roomMismatch: "Комната не соответствует билету",
  badJson: "Некорректный JSON билета",
  repeatedParam: "Повтор параметра ссылки",
  localUnreachable: "Локальный Daruva недоступен",
  localTicketMismatch: "Несовпадение локального билета",
} as const;

/** What pairing a new agent needs; every pairing input resolves to one. */
export interface PairingTarget {
  /** 8 characters of the ticket alphabet, upper case, no separators. */
  ticket: string;
  /** The URL pairing connects to, exactly as the input wrote it. */
  server: string;
  /** "pair-" and the ticket. */
  room?: string;
  relay?: string;
  directUrl?: string;
  relayUrls: string[];
  /** The agent's X25519 public key, base64url of 32 bytes as the input wrote it (pairing version 2). */
  spk?: string;
  agentName?: string;
}

/** The local agent's own port: local pairing always goes straight there. */
export const LOCAL_AGENT_URL = "ws://127.0.0.1:8790";

const TICKET_PATTERN = /^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{8}$/;
const BASE64URL_PATTERN = /^[A-Za-z0-9_-]+$/;
const MAX_BASE64URL_CHARS = 131072;
const LINK_PREFIXES = ["orv://connect?", "orv://pair?", `${WEB_PAIRING_ADDRESS}?`];

function fail(message: string): never {
  throw new Error(message);
}

/**
 * The input text itself when it is an absolute ws or wss URL without user, password or fragment. A
 * user part is refused in words of its own: "ws://relay.example@other.host" goes to "other.host".
 */
export function validateWebSocketUrl(value: unknown): string {
  if (typeof value !== "string") fail(PAIRING_ERRORS.noServer);
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    fail(PAIRING_ERRORS.badUrl);
  }
  if ((url.protocol !== "ws:" && url.protocol !== "wss:") || url.hash !== "") fail(PAIRING_ERRORS.badUrl);
  if (url.username !== "" || url.password !== "") fail(PAIRING_ERRORS.userInfo);
  return value;
}

/** Upper case with every white space and "-" removed; exactly 8 characters of the alphabet. */
export function normalizeTicket(value: unknown): string {
  const text = typeof value === "string" ? value : "";
  const ticket = text.replace(/[\p{White_Space}-]/gu, "").toUpperCase();
  if (!TICKET_PATTERN.test(ticket)) fail(PAIRING_ERRORS.badTicket);
  return ticket;
}

export const pairingBase64UrlEncode = base64UrlEncode;

/** The core's strict decoding under the pairing inputs' limits and messages. */
export function pairingBase64UrlDecode(text: unknown, length?: number): Uint8Array {
  if (typeof text !== "string" || text.length > MAX_BASE64URL_CHARS || text.length % 4 === 1 || !BASE64URL_PATTERN.test(text)) {
    fail(PAIRING_ERRORS.badBase64);
  }
  try {
    return base64UrlDecode(text, length);
  } catch {
    fail(PAIRING_ERRORS.badLength);
  }
}

/** The fields of a link's query or of a JSON ticket; only own properties count. */
export type PairingFields = Readonly<Record<string, unknown>>;

function field(fields: PairingFields, name: string): unknown {
  return Object.prototype.hasOwnProperty.call(fields, name) ? fields[name] : undefined;
}

function given(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** One target from a link's parameters or a JSON object; the checks run in this order. */
export function parsePairingLink(fields: PairingFields): PairingTarget {
  const ticket = normalizeTicket(field(fields, "ticket"));
  const serverField = ["server", "relay", "directUrl"].map((name) => field(fields, name)).find(given);
  const server = validateWebSocketUrl(serverField);
  const relayField = field(fields, "relay");
  const roomField = field(fields, "room");
  const expectedRoom = `pair-${ticket}`;
  const room = roomField ? roomField : relayField ? expectedRoom : undefined;
  if (room !== undefined && room !== expectedRoom) fail(PAIRING_ERRORS.roomMismatch);
  const relay = relayField ? validateWebSocketUrl(relayField) : room !== undefined ? server : undefined;
  const directField = field(fields, "directUrl");
  const directUrl = directField ? validateWebSocketUrl(directField) : relay !== undefined ? undefined : server;
  const spkField = field(fields, "spk");
  if (spkField !== undefined) pairingBase64UrlDecode(spkField, 32);
  const agentName = field(fields, "agentName");

  return {
    ticket,
    server,
    ...(room !== undefined && { room: expectedRoom }),
    ...(relay !== undefined && { relay }),
    ...(directUrl !== undefined && { directUrl }),
    relayUrls: relay !== undefined ? [relay] : [],
    ...(spkField !== undefined && { spk: spkField as string }),
    ...(typeof agentName === "string" && { agentName }),
  };
}

/** A target for a transfer code: the code's room on the first relay, every relay kept. */
export function parseTransferCode(code: string, relayUrls: readonly string[] = DEFAULT_RELAY_URLS): PairingTarget {
  const ticket = normalizeTicket(code);
  for (const url of relayUrls) validateWebSocketUrl(url);
  const first = validateWebSocketUrl(relayUrls[0]);
  return { ticket, server: first, room: `pair-${ticket}`, relay: first, relayUrls: [...relayUrls] };
}

export interface PairingInputOptions {
  /** Relays for a bare transfer code; the default relays when absent. */
  defaultRelayUrls?: readonly string[];
}

/** The link's query parameters in order, form-decoded; a repeated name fails. */
function linkFields(link: string): PairingFields {
  const fields: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const [name, value] of new URL(link).searchParams) {
    if (Object.prototype.hasOwnProperty.call(fields, name)) fail(PAIRING_ERRORS.repeatedParam);
    fields[name] = value;
  }
  return fields;
}

/** A target for the text of the link tab or of a deep link: JSON ticket, pairing link or code. */
export function parseDesktopPairingInput(text: string, options: PairingInputOptions = {}): PairingTarget {
  const trimmed = typeof text === "string" ? text.trim() : "";
  if (trimmed.startsWith("{")) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(trimmed);
    } catch {
      fail(PAIRING_ERRORS.badJson);
    }
    const fields = parsed as PairingFields;
    const link = field(fields, "link");
    if (typeof link === "string") return parseDesktopPairingInput(link, options);
    return parsePairingLink(fields);
  }
  const piece = trimmed.split(/\s+/).find((word) => LINK_PREFIXES.some((prefix) => word.startsWith(prefix)));
  if (piece === undefined) return parseTransferCode(trimmed, options.defaultRelayUrls ?? DEFAULT_RELAY_URLS);
  return parsePairingLink(linkFields(piece));
}

/** What the local agent's detection reports; the first of these that is given decides. */
export interface LocalAgentDetection {
  reachable?: unknown;
  portReachable?: unknown;
  port_reachable?: unknown;
}

/** The local agent's answer to a ticket request. */
export interface IssuedLocalTicket {
  ticket: string;
  server?: string;
  link?: string;
  [field: string]: unknown;
}

/** A direct target for the local agent, from a ticket issued for the direct connection only. */
export async function resolveLocalhostPairing(
  detection: LocalAgentDetection,
  issueTicket: (directOnly: boolean) => Promise<IssuedLocalTicket>,
): Promise<PairingTarget> {
  const flag = [detection?.reachable, detection?.portReachable, detection?.port_reachable].find(given);
  if (!flag) fail(PAIRING_ERRORS.localUnreachable);
  const answer: PairingFields = (await issueTicket(true)) ?? {};
  const link = field(answer, "link");
  const server = field(answer, "server");
  const target =
    typeof link === "string" && link !== ""
      ? parseDesktopPairingInput(link)
      : parsePairingLink({ ...answer, server: given(server) ? server : LOCAL_AGENT_URL });
  if (normalizeTicket(field(answer, "ticket")) !== target.ticket) fail(PAIRING_ERRORS.localTicketMismatch);
  const local: PairingTarget = { ticket: target.ticket, server: LOCAL_AGENT_URL, directUrl: LOCAL_AGENT_URL, relayUrls: [] };
  if (target.spk !== undefined) local.spk = target.spk;
  return local;
}
