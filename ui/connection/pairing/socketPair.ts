// Pairing a new agent: the pair frame (version 2 when the agent's key is known), the candidate
// URLs, and the retries after a relay's 4409.
import { base64UrlDecode, base64UrlEncode } from "../protocol/base64";
import { encodeFrame, pairFrame } from "../protocol/frameCodec";
import { X25519_KEY_BYTES } from "../crypto/crypto";
import { x25519PublicKey } from "../crypto/envelope";
import type { FrameOf } from "../protocol/frames";
import { isRelayUrl, relayFrontendUrl } from "../agents/serverUrls";
import { openWithTimeout } from "../socket/socketConnect";
import type { SocketCore } from "../socket/socketCore";
import { asError, codeError } from "../socketTypes";

function delay(s: SocketCore, ms: number): Promise<void> {
  return new Promise((resolve) => s.clock.setTimeout(resolve, ms));
}

function candidatesOf(url: string, relays: { url: string }[] | undefined): string[] {
  const list = [url, ...(relays ?? []).map((route) => route.url)];
  return list.filter((candidate, index) => list.indexOf(candidate) === index);
}

export async function pairAgent(s: SocketCore, url: string, ticket: string, deviceName: string, room?: string, spk?: string): Promise<FrameOf<"welcome">> {
  if (typeof url !== "string" || url === "") throw new TypeError("url must be a non-empty string");
  if (typeof ticket !== "string") throw new TypeError("ticket must be a string");
  if (typeof deviceName !== "string") throw new TypeError("deviceName must be a string");
  const lifecycle = s.lifecycle;
  if (lifecycle.forgetting) throw codeError("connection_forgetting");
  lifecycle.begin(deviceName);
  s.closeSocket();
  s.setState("pairing");

  let first: string;
  if (spk) {
    const serverKey = base64UrlDecode(spk, X25519_KEY_BYTES);
    const privateKey = s.randomBytes(X25519_KEY_BYTES);
    const cpk = x25519PublicKey(privateKey);
    s.attempt.setPairingKeys({ privateKey, spk: serverKey, cpk });
    first = encodeFrame(pairFrame(ticket, deviceName, base64UrlEncode(cpk)));
  } else {
    s.attempt.setPairingKeys(null);
    first = encodeFrame(pairFrame(ticket, deviceName));
  }

  const pairingRoom = room || (isRelayUrl(url) ? `pair-${ticket.trim().toUpperCase()}` : undefined);
  const candidates = pairingRoom ? candidatesOf(url, (await s.getStoredConnection())?.relays) : [url];

  let lastError: Error = codeError("server_unavailable");
  for (const candidate of candidates) {
    for (let attempt = 1; attempt <= s.timings.pairMaxTries; attempt += 1) {
      if (lifecycle.manualClose) throw codeError("pairing_cancelled");
      const target = relayFrontendUrl(candidate, pairingRoom);
      // The stored server keeps the room: a relay whose host name does not say "relay" is still
      // recognised as one afterwards, so the paired agent is reached in its device room.
      const storedServer = pairingRoom ? target : candidate;
      try {
        s.attempt.expectPaired(true);
        return await openWithTimeout(s, target, first, storedServer, s.timings.pairingTimeoutMs, "pairing_timeout");
      } catch (error) {
        lastError = asError(error, "server_unavailable");
        s.attempt.expectPaired(false);
        s.attempt.reject(lastError);
        s.closeSocket();
      }
      if (lastError.message !== "relay_conflict_4409" || attempt === s.timings.pairMaxTries) break;
      await delay(s, s.timings.pairRetryDelayMs);
    }
  }
  throw lastError;
}
