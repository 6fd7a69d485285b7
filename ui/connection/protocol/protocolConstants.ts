// Fixed strings of the agent protocol. The agent (and the test peer that plays it) must use the
// very same values, so this module holds nothing but these constants and imports nothing.

/** Closes the additional data of every envelope and begins the info of every key derivation (10 ASCII characters). */
export const PROTOCOL_LABEL = "orv-e2e/v1";

/** Begins the input of the version 2 hello MAC (12 ASCII characters). */
export const HELLO_V2_MAC_PREFIX = "orv-hello/v2";

/** Begins the HKDF info of the QR login key; the room follows it directly (16 ASCII characters). */
export const QR_LOGIN_INFO_PREFIX = "orv-qr-login/v1/";

/**
 * The welcome feature of an agent that starts a rekey when the desktop asks with a "rekey_request"
 * frame: a device key that once crossed the wire in the clear is then replaced by one only the two
 * ends know.
 */
export const REKEY_REQUEST_FEATURE = "rekey_request_v1";

/** The application version every hello of the desktop carries (and that its hello MAC covers). */
export const CLIENT_APP_VERSION = "1.0.0-desktop";

/** Directions of the end-to-end envelope: "c2s" is what the desktop sends, "s2c" what it receives. */
export type Direction = "c2s" | "s2c";
