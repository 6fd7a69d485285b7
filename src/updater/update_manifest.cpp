/*
 * Turns a manifest body into an UpdateDescription, an empty optional when there is nothing newer,
 * or a failure. read_update_manifest checks the JSON and both versions, picks the platform's
 * entry, verifies its signature and ties the signed comment to the announced version. Precedence
 * is compared last, so a faulty manifest is reported even when its version is not newer. to_json
 * is a separate step that shapes the description for output.
 */
#include "updater/update_manifest.h"

#include <algorithm>

#include "updater/semantic_version.h"

namespace orv::updater {
namespace {

using nlohmann::json;

Result<std::optional<std::string>> optional_text(const json& manifest, const char* field) {
  const auto it = manifest.find(field);
  // A missing field and an explicit null both count as absent; another type than text is a fault,
  // not an absence.
  if (it == manifest.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("update manifest field \"") + field + "\" is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

struct PlatformEntry {
  std::string url;
  std::string signature;
};

// The platform's own entry, else the top-level url and signature.
Result<PlatformEntry> platform_entry(const json& manifest, std::string_view platform) {
  const json* entry = nullptr;
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("update manifest field \"platforms\" is not an object");
    // Once the platform has an entry, even a malformed one, the top-level fields are no longer
    // considered; the checks below refuse it instead.
    if (const auto own = platforms->find(platform); own != platforms->end()) entry = &*own;
  }
  // One of the two fields is enough to choose the top level, so that the fault names the field
  // that is missing.
  if (!entry && (manifest.contains("url") || manifest.contains("signature"))) entry = &manifest;
  if (!entry) return fail("update manifest has no entry for " + std::string(platform));
  if (!entry->is_object()) return fail("update manifest entry for " + std::string(platform) + " is not an object");
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string())
    return fail("update manifest entry for " + std::string(platform) + " has no url");
  if (signature == entry->end() || !signature->is_string())
    return fail("update manifest entry for " + std::string(platform) + " has no signature");
  return PlatformEntry{url->get<std::string>(), signature->get<std::string>()};
}

// The release a signature vouches for: the "version:" field of its trusted comment (fields are
// separated by spaces or tabs). A signature of another release, or of none, is refused as a bad
// signature, so that an old signature cannot carry a new version and its notes.
Result<void> check_signed_version(std::string_view trustedComment, std::string_view version) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string_view> signedVersion;
  std::size_t at = 0;
  while (at < trustedComment.size()) {
    // The last field has no separator after it. Clamping npos to the size ends the loop; left as
    // it is, end + 1 would wrap to 0 and start over. In "timestamp:1 version:1.2.0" the first
    // field ends at 11, the second starts at 12 and yields "1.2.0".
    const std::size_t end = std::min(trustedComment.find_first_of(" \t", at), trustedComment.size());
    const std::string_view field = trustedComment.substr(at, end - at);
    if (field.starts_with(kField)) {
      // A second version field is refused even if it repeats the first, so there is no question
      // which one counts.
      if (signedVersion) return fail("update signature does not verify: its trusted comment names two versions");
      signedVersion = field.substr(kField.size());
    }
    at = end + 1;
  }
  if (!signedVersion) return fail("update signature does not verify: its trusted comment names no version");
  // Compares the exact text, not precedence: "1.2.0+a" does not match "1.2.0", although the two
  // rank equal.
  if (*signedVersion != version)
    return fail("update signature does not verify: it was made for version " + std::string(*signedVersion) + ", not " +
                std::string(version));
  return {};
}

bool is_https_address(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() > kScheme.size() && url.starts_with(kScheme) && url[kScheme.size()] != '/';
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateDescription& update) {
  const auto text_or_null = [](const std::optional<std::string>& text) {
    // A default-constructed JSON value is null, so absent texts still appear as keys.
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
  };
  nlohmann::ordered_json out;
  out["rid"] = update.rid;
  out["currentVersion"] = update.currentVersion;
  out["version"] = update.version;
  out["date"] = text_or_null(update.date);
  out["body"] = text_or_null(update.body);
  out["rawJson"] = update.rawJson;
  return out;
}

Result<std::optional<UpdateDescription>> read_update_manifest(std::string_view body, std::string_view currentVersion,
                                                              const MinisignPublicKey& key, std::string_view platform) {
  // The last argument turns exceptions off; malformed text then gives a discarded value, which has
  // to be tested before use.
  const json manifest = json::parse(body, nullptr, false);
  if (manifest.is_discarded()) return fail("update manifest is not valid JSON");
  if (!manifest.is_object()) return fail("update manifest is not a JSON object");

  const auto versionField = manifest.find("version");
  if (versionField == manifest.end() || !versionField->is_string()) return fail("update manifest has no version text");
  const std::string versionText = versionField->get<std::string>();
  auto version = parse_semver(versionText);
  if (!version) return fail("update manifest version " + version.error());
  auto running = parse_semver(currentVersion);
  if (!running) return fail("running version " + running.error());

  auto notes = optional_text(manifest, "notes");
  if (!notes) return notes.failure();
  auto date = optional_text(manifest, "pub_date");
  if (!date) return date.failure();

  auto entry = platform_entry(manifest, platform);
  if (!entry) return entry.failure();
  if (!is_https_address(entry.value().url))
    return fail("update manifest url for " + std::string(platform) + " is not an https address");
  auto trusted = verify_minisign_signature(key, entry.value().signature);
  if (!trusted) return trusted.failure();
  // Takes the version as written in the manifest, because the signed comment is matched as text.
  // This must follow the signature check, as the comment proves nothing before it.
  if (auto bound = check_signed_version(trusted.value(), versionText); !bound) return bound.failure();

  // An equal or older version is a success without an update: running 1.2.0 against a manifest of
  // 1.2.0+b compares as 0.
  if (compare_precedence(version.value(), running.value()) <= 0) return std::optional<UpdateDescription>();
  // The rid is not set here; UpdateChecker::check assigns it.
  UpdateDescription update;
  update.currentVersion = std::string(currentVersion);
  update.version = versionText;
  update.date = std::move(date).value();
  update.body = std::move(notes).value();
  update.rawJson = manifest;
  return std::optional<UpdateDescription>(std::move(update));
}

}  // namespace orv::updater
