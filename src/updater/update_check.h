#pragma once
// The host's update check: fetches the manifest at the configured endpoint and reads it against
// the running version and the configured key. Nothing is downloaded or installed, and nothing is
// kept between checks but the counter that numbers the answers.
#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "updater/https_fetch.h"

namespace orv::updater {

struct UpdateSource {
  std::string endpoint;        // empty: no endpoint configured
  std::string publicKey;       // base64 of the minisign public-key file
  std::string caFile;          // empty: the system's trusted certificates
  std::string currentVersion;  // the running package version
  FetchLimits limits;
};

class UpdateChecker {
 public:
  explicit UpdateChecker(UpdateSource source) : source_(std::move(source)) {}

  // The `UpdateDescription` of a newer version as JSON, or null. Blocks for up to the fetch's time
  // limit: call it off the main thread.
  Result<nlohmann::ordered_json> check();

 private:
  const UpdateSource source_;
  std::atomic<std::uint64_t> nextRid_{1};
};

}  // namespace orv::updater
