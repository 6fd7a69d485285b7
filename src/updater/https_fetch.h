#pragma once
// One GET over HTTPS with libcurl for the update check: https only, also for every redirect (at
// most three), certificate and host-name checks always on, connect and total time limits and a
// small cap on the body.
#include <chrono>
#include <cstddef>
#include <string>

#include "common/result.h"

namespace orv::updater {

struct FetchLimits {
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{30'000};
  std::size_t maxBodyBytes = 256 * 1024;
  long maxRedirects = 3;
};

struct FetchRequest {
  std::string url;
  std::string caFile;  // empty: the system's trusted certificates
  FetchLimits limits;
};

// The body of a 2xx answer. Fault texts start with "update manifest request".
Result<std::string> fetch_https(const FetchRequest& request);

}  // namespace orv::updater
