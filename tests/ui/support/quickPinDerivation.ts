// For screen tests: the crypto module with a PIN derivation that completes at once (one PBKDF2 round,
// whatever the record asks for), like the screens' other awaited steps. The real rounds and their
// results are pinned in the PIN hash's own tests.
import { pbkdf2Sync } from "node:crypto";
import type * as Crypto from "../../../ui/connection/crypto/crypto";

export function quickPinDerivation(crypto: typeof Crypto): typeof Crypto {
  return {
    ...crypto,
    pbkdf2Sha256: (password, salt, _iterations, lengthBytes) => Promise.resolve(new Uint8Array(pbkdf2Sync(password, salt, 1, lengthBytes, "sha256"))),
  };
}
