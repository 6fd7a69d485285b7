// orv-test-update-server: serves a signed update manifest over HTTPS for the end-to-end tests.
//
//   orv-test-update-server [--version 1.4.0] [--notes TEXT]
//
// Makes a fresh key pair and certificate, serves the manifest at /desktop/latest.json and prints
// one JSON line with the test switches that point the program's update check at it
// (ORV_TEST_UPDATE_ENDPOINT, ORV_TEST_UPDATE_PUBKEY, ORV_TEST_UPDATE_CA_FILE; the program honours
// them only with ORV_TEST_HOOKS set). Serves until SIGTERM or SIGINT, then removes its files.
#include <csignal>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "signing_key.h"
#include "support/temp_folder.h"
#include "tls_server.h"

int main(int argc, char** argv) {
  std::string version = "1.4.0";
  std::string notes = "Faster sync and a calmer tray.";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--version") version = argv[i + 1];
    else if (option == "--notes") notes = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--version V] [--notes TEXT]\n", argv[0]);
      return 2;
    }
  }
  // Blocked before any thread starts, so only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  orv::testing::TempFolder folder;
  orv::testing::SigningKey key(folder.path(), "update");
  orv::testing::TlsServer server(folder.path());
  if (!key.ok() || !server.ok()) {
    std::fprintf(stderr, "orv-test-update-server: cannot make the key (minisign) or the server (openssl)\n");
    return 1;
  }
  const nlohmann::json entry = {{"url", "https://orv.example/desktop/orv-desktop_" + version + "_amd64.deb"},
                                {"signature", key.release_signature(version, "package " + version)}};
  const nlohmann::json manifest = {{"version", version},
                                   {"notes", notes},
                                   {"pub_date", "2026-12-01T10:00:00Z"},
                                   {"platforms", {{"linux-x86_64", entry}, {"linux-aarch64", entry}}}};
  server.answer("/desktop/latest.json", {.body = manifest.dump()});
  const nlohmann::json env = {{"ORV_TEST_UPDATE_ENDPOINT", server.url("/desktop/latest.json")},
                              {"ORV_TEST_UPDATE_PUBKEY", key.public_key()},
                              {"ORV_TEST_UPDATE_CA_FILE", server.ca_file().string()}};
  std::printf("%s\n", env.dump().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
