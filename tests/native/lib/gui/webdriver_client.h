#pragma once
// A small WebDriver client for the GUI tests: WebKitWebDriver --target attached to the running
// executable's inspector server (the executable runs with ORV_TEST_AUTOMATION).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app_process.h"

namespace orv::testing {

// A TCP port that was free a moment ago.
int free_port();

// One WebDriver request; the answer's body (empty when the driver did not answer).
std::string webdriver(int port, const std::string& method, const std::string& path, const std::string& body = "");

class WebDriverSession {
 public:
  // Starts the driver against `inspectorPort` and opens a session, waiting for the page while
  // reading `app`'s output. ok() tells whether that worked.
  WebDriverSession(AppProcess& app, int inspectorPort);
  ~WebDriverSession();  // closes the session

  bool ok() const { return !id_.empty(); }
  const std::string& answer() const { return answer_; }  // the session request's last answer
  // Runs a script in the page (its body; "arguments" as WebDriver gives them) and answers "value".
  nlohmann::json execute(const std::string& script);
  // The same for a script that finishes by calling its last argument.
  nlohmann::json execute_async(const std::string& script);
  // The window's screenshot as PNG bytes (empty on failure).
  std::string screenshot_png();

 private:
  nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body);

  int port_;
  AppProcess driver_;
  std::string id_;
  std::string answer_;
};

}  // namespace orv::testing
