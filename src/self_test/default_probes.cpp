// The self-test's checks wired to the real services: the system credential vault, chunked files,
// the built-in configuration and the local agent detection.
#include "context/config/builtin_config.h"
#include "fs_stream/stream_probe.h"
#include "keyring_store/system_vault.h"
#include "local_daruva/local_agent.h"
#include "self_test/self_test.h"

namespace orv::self_test {

SelfTestProbes default_probes() {
  SelfTestProbes probes;
  probes.credentialRoundTrip = [](const std::filesystem::path& folder) {
    return keyring::probe_credential_round_trip(folder);
  };
  probes.fileStream = [](const std::string& path) { return fs_stream::probe_file_stream(path); };
  probes.configurationText = [] { return std::string(context::builtin_config_json()); };
  probes.detectLocalAgent = [] { return local_daruva::detect_local_daruva(); };
  return probes;
}

}  // namespace orv::self_test
