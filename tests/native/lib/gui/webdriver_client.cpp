/*
 * Talks WebDriver by running curl for each request and parsing the JSON that comes back. A session
 * first starts the driver on a free port, then repeats the session request until an id arrives;
 * later requests carry that id in their path and go through one helper that unwraps "value".
 */
#include "webdriver_client.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orv::testing {

using namespace std::chrono_literals;

// Port 0 in the zeroed address makes the kernel pick a free port, and getsockname reads back which
// one it was.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string webdriver(int port, const std::string& method, const std::string& path, const std::string& body) {
  std::string command = "curl -s -m 60 -X " + method + " http://127.0.0.1:" + std::to_string(port) + path;
  // The body goes through a file, so scripts need no shell quoting.
  std::filesystem::path bodyFile;
  if (!body.empty()) {
    bodyFile = std::filesystem::temp_directory_path() /
               ("orv-webdriver-" + std::to_string(getpid()) + "-" + std::to_string(port));
    std::ofstream(bodyFile, std::ios::binary) << body;
    command += " -H 'Content-Type: application/json' --data-binary @" + bodyFile.string();
  }
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  // pclose has waited for curl to end, so nothing reads the body file any more.
  if (!bodyFile.empty()) std::filesystem::remove(bodyFile);
  return out;
}

// port_ is declared before driver_ in the class, so it already has its value when the driver's
// arguments are built.
WebDriverSession::WebDriverSession(AppProcess& app, int inspectorPort)
    : port_(free_port()),
      driver_("/usr/bin/WebKitWebDriver",
              {"--port=" + std::to_string(port_), "--target=127.0.0.1:" + std::to_string(inspectorPort)}, {}) {
  for (int i = 0; i < 50 && id_.empty(); ++i) {
    app.drain(100ms);
    answer_ = webdriver(port_, "POST", "/session", R"({"capabilities":{}})");
    // With exceptions turned off, an empty or broken answer parses to a value that is not an
    // object, so it only leads to another try.
    const auto parsed = nlohmann::json::parse(answer_, nullptr, false);
    if (parsed.is_object() && parsed.contains("value") && parsed["value"].contains("sessionId"))
      id_ = parsed["value"]["sessionId"].get<std::string>();
  }
}

// Members are destroyed after this body, so the driver is still there to receive the request.
WebDriverSession::~WebDriverSession() {
  if (ok()) webdriver(port_, "DELETE", "/session/" + id_);
}

// A null body becomes an empty string, which sends no body at all. An answer without "value" comes
// back as its raw text, so a test can print it.
nlohmann::json WebDriverSession::call(const std::string& method, const std::string& path, const nlohmann::json& body) {
  const std::string answer = webdriver(port_, method, "/session/" + id_ + path, body.is_null() ? "" : body.dump());
  const auto parsed = nlohmann::json::parse(answer, nullptr, false);
  return parsed.is_object() && parsed.contains("value") ? parsed["value"] : nlohmann::json(answer);
}

nlohmann::json WebDriverSession::execute(const std::string& script) {
  return call("POST", "/execute/sync", {{"script", script}, {"args", nlohmann::json::array()}});
}

nlohmann::json WebDriverSession::execute_async(const std::string& script) {
  return call("POST", "/execute/async", {{"script", script}, {"args", nlohmann::json::array()}});
}

// Selecting the null frame first returns to the top document, so the index counts its frames and
// not those of a frame chosen earlier. Without an index the session stays at the top.
void WebDriverSession::frame(std::optional<int> index) {
  call("POST", "/frame", {{"id", nullptr}});
  if (index) call("POST", "/frame", {{"id", *index}});
}

std::string WebDriverSession::screenshot_png() {
  const nlohmann::json value = call("GET", "/screenshot", nullptr);
  if (!value.is_string()) return {};
  gsize length = 0;
  guchar* bytes = g_base64_decode(value.get<std::string>().c_str(), &length);
  std::string png(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return png;
}

}  // namespace orv::testing
