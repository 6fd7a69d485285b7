#pragma once
// "--self-test": the native services checked in a throw-away folder, reported as one JSON line.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orv::self_test {

// The checks the self-test runs, in this order. The product wires the real services
// (default_probes); tests pass their own.
struct SelfTestProbes {
  // Stores, reads back and deletes a credential, using `folder` for any vault files.
  std::function<Result<void>(const std::filesystem::path& folder)> credentialRoundTrip;
  // Writes, reads back and hashes the file at `path`.
  std::function<Result<void>(const std::string& path)> fileStream;
  // The built-in configuration as JSON text.
  std::function<std::string()> configurationText;
  // A LocalAgentDetection.
  std::function<nlohmann::json()> detectLocalAgent;
};

SelfTestProbes default_probes();

// The report {identifier, keyring, localDaruva, self_test, stream}, or the first failing step's
// text. The folder it works in (under `tempFolder`, else the system's) is removed either way.
Result<nlohmann::json> run_self_test(const SelfTestProbes& probes,
                                     const std::optional<std::filesystem::path>& tempFolder = std::nullopt);

// Prints the compact report and a line break to `out` and answers 0, or prints
// "self-test failed: {text}" and a line break to `err` and answers 1.
int self_test_main(const SelfTestProbes& probes, std::ostream& out, std::ostream& err);

// True when any argument is exactly "--self-test".
bool wants_self_test(int argc, const char* const* argv);

}  // namespace orv::self_test
