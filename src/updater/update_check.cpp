/*
 * Runs one update check as a chain that stops at the first failure: read the key, fetch the
 * manifest, read it against the running version, number the result.
 */
#include "updater/update_check.h"

#include "updater/update_manifest.h"

namespace orv::updater {

Result<nlohmann::ordered_json> UpdateChecker::check() {
  if (source_.endpoint.empty()) return fail("no update endpoint is configured");
  // Read before the fetch, so an unusable key costs no request.
  auto key = read_minisign_public_key(source_.publicKey);
  if (!key) return key.failure();
  auto body = fetch_https({source_.endpoint, source_.caFile, source_.limits});
  if (!body) return body.failure();
  auto update = read_update_manifest(body.value(), source_.currentVersion, key.value());
  if (!update) return update.failure();
  if (!update.value()) return nlohmann::ordered_json();
  // Only reported updates use up a number, and the atomic step keeps concurrent checks from
  // sharing one.
  update.value()->rid = nextRid_.fetch_add(1);
  return to_json(*update.value());
}

}  // namespace orv::updater
