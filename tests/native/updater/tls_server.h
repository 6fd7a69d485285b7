#pragma once
// A small HTTPS server on 127.0.0.1 for the update check's tests and the end-to-end helper: a
// certificate made on the spot with the openssl tool (it is its own trust anchor, see ca_file()),
// fixed answers by path, and answers that stall until the server stops.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace orv::testing {

struct HttpAnswer {
  int status = 200;
  std::string body{};
  std::vector<std::string> headers{};  // extra lines, "Name: value"
  bool declareLength = true;           // false: the body ends when the connection closes
  bool stall = false;                  // read the request, then answer nothing
};

class TlsServer {
 public:
  // Makes a certificate for 127.0.0.1 and localhost under `folder` and starts listening.
  explicit TlsServer(const std::filesystem::path& folder);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  void answer(const std::string& path, HttpAnswer answer);
  std::string url(const std::string& path) const;
  const std::filesystem::path& ca_file() const { return certFile_; }
  // The paths requested so far, in order.
  std::vector<std::string> requests();

 private:
  void accept_loop();
  void serve(int fd);

  std::filesystem::path certFile_, keyFile_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, HttpAnswer> answers_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace orv::testing
