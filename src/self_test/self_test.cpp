/*
 * Runs the probes one after another inside a fresh temporary folder and turns the outcome into a
 * JSON report or the text of the first failure. run_self_test does the work, and self_test_main
 * maps its result to an output stream and an exit code. The folder belongs to a guard object, so
 * each return after the guard exists also deletes the folder.
 */
#include "self_test/self_test.h"

#include <ostream>

#include "common/temp_files.h"

namespace orv::self_test {
namespace {

class RemoveFolderOnExit {
 public:
  explicit RemoveFolderOnExit(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~RemoveFolderOnExit() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the process.
    std::filesystem::remove_all(folder_, ignored);
  }
  // A copy would delete the folder as soon as it went out of scope, while the original still needs
  // it.
  RemoveFolderOnExit(const RemoveFolderOnExit&) = delete;
  RemoveFolderOnExit& operator=(const RemoveFolderOnExit&) = delete;

 private:
  std::filesystem::path folder_;
};

Result<std::string> configured_identifier(const std::string& configurationText) {
  // Malformed text makes parse throw and a non-string identifier makes get throw; both become
  // ordinary failures here.
  try {
    const auto configuration = nlohmann::json::parse(configurationText);
    if (!configuration.is_object() || !configuration.contains("identifier"))
      return fail("built-in configuration has no identifier");
    return configuration.at("identifier").get<std::string>();
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

}  // namespace

Result<nlohmann::json> run_self_test(const SelfTestProbes& probes,
                                     const std::optional<std::filesystem::path>& tempFolder) {
  std::filesystem::path parent;
  if (tempFolder) {
    parent = *tempFolder;
  } else {
    auto system = system_temp_folder();
    if (!system) return system.failure();
    parent = system.value();
  }
  auto created = create_unique_temp_folder(parent, 0700);
  if (!created) return created.failure();
  const std::filesystem::path folder = created.value();
  // Declared before the first probe runs, so an early return or an exception from a probe still
  // removes the folder.
  RemoveFolderOnExit cleanup(folder);

  if (auto keyring = probes.credentialRoundTrip(folder); !keyring) return keyring.failure();
  if (auto stream = probes.fileStream((folder / "stream").string()); !stream) return stream.failure();
  auto identifier = configured_identifier(probes.configurationText());
  if (!identifier) return identifier.failure();

  return nlohmann::json{{"identifier", identifier.value()},
                        {"keyring", "ok"},
                        {"localDaruva", probes.detectLocalAgent()},
                        {"self_test", "ok"},
                        {"stream", "ok"}};
}

int self_test_main(const SelfTestProbes& probes, std::ostream& out, std::ostream& err) {
  const auto report = run_self_test(probes);
  if (!report) {
    err << "self-test failed: " << report.error() << '\n' << std::flush;
    return 1;
  }
  // Indent -1 keeps the report on one line, and the replace handler substitutes invalid UTF-8
  // where the default one would throw.
  out << report.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
  return 0;
}

bool wants_self_test(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] != nullptr && std::string_view(argv[i]) == "--self-test") return true;
  return false;
}

}  // namespace orv::self_test
