#pragma once
// Reading a fetched update manifest against the running version and our update key. A manifest
// is accepted only whole: a strict semantic version, optional notes and pub_date texts, and an
// entry for this platform (under "platforms", else the top-level "url" and "signature") whose url
// is an https address and whose signature is a minisign signature by our key, made for this very
// version: its trusted comment carries "version:<the manifest's version>" as one of its fields.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "updater/minisign.h"

namespace orv::updater {

// The platform entry this build looks for.
#if defined(__aarch64__)
inline constexpr std::string_view kUpdatePlatform = "linux-aarch64";
#else
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
#endif

// What the check answers when a newer version is published.
struct UpdateDescription {
  std::uint64_t rid = 0;  // the handle of this answer; nothing is kept behind it
  std::string currentVersion;
  std::string version;
  std::optional<std::string> date;  // pub_date
  std::optional<std::string> body;  // notes
  nlohmann::json rawJson;           // the manifest as read
};

// {rid, currentVersion, version, date, body, rawJson}, absent texts as null.
nlohmann::ordered_json to_json(const UpdateDescription& update);

// The newer version described (rid 0), none when the manifest's version is not newer than
// `currentVersion`, or the fault that makes the manifest unusable.
Result<std::optional<UpdateDescription>> read_update_manifest(std::string_view body, std::string_view currentVersion,
                                                              const MinisignPublicKey& key,
                                                              std::string_view platform = kUpdatePlatform);

}  // namespace orv::updater
