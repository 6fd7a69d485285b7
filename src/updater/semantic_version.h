#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build metadata) read strictly:
// no "v" prefix, no leading zeros in numeric parts, no empty identifiers. Precedence ignores the
// build metadata.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace orv::updater {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers, empty for a release
  std::string build;                    // kept as written; no part of precedence
};

// Fault text: "\"{text}\" is not a semantic version ({reason})".
Result<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace orv::updater
