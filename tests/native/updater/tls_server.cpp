/*
 * Serves fixed HTTPS answers on a loopback port, with one thread accepting connections and a
 * further thread for each connection. The constructor makes and loads the certificate, binds the
 * port and starts the acceptor; serve then reads a request, records its path, looks up the answer
 * and writes it. Answers, recorded paths and the list of connection threads share one mutex. A
 * byte in the stop pipe ends the accept loop and releases stalled connections, so that the
 * destructor can join the threads.
 */
#include "tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace orv::testing {
namespace {

// Checked before each read, so a request can pass it by less than one 4096-byte buffer.
constexpr std::size_t kMaxRequestBytes = 16 * 1024;

bool make_certificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
      key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Waits until `fd` is readable or the stop pipe is; true for `fd`.
bool wait_readable(int fd, int stopFd) {
  // The stop pipe wins when both are ready. Its byte is left unread, so the pipe stays readable
  // for the other threads that wait on it.
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  return ::poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP | POLLERR));
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& folder)
    : certFile_(folder / "server-cert.pem"), keyFile_(folder / "server-key.pem") {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up early must not end the process
  // An early return from here on leaves listener_ at -1, which ok() reports as failure; the
  // destructor frees whatever was already opened.
  if (!make_certificate(certFile_, keyFile_) || ::pipe(stopPipe_) != 0) return;
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, certFile_.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, keyFile_.c_str(), SSL_FILETYPE_PEM) != 1)
    return;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 from the zero initialisation, so bind picks a free port and getsockname
  // below reads back which one it was.
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  port_ = ntohs(address.sin_port);
  // Set after the last step that can fail, so ok() means a listening socket, and before the thread
  // starts, because accept_loop reads it.
  listener_ = fd;
  acceptor_ = std::thread([this] { accept_loop(); });
}

TlsServer::~TlsServer() {
  stopping_ = true;
  if (stopPipe_[1] >= 0) (void)!::write(stopPipe_[1], "x", 1);
  // The acceptor is joined first, since it is the thread that adds to connections_; after that the
  // list can be walked without the lock. The sockets, the pipe and ctx_ go last because the
  // threads use them until they end.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : connections_) t.join();
  if (listener_ >= 0) ::close(listener_);
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
  if (ctx_) SSL_CTX_free(ctx_);
}

void TlsServer::answer(const std::string& path, HttpAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TlsServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsServer::accept_loop() {
  while (wait_readable(listener_, stopPipe_[0])) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void TlsServer::serve(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  std::string request;
  if (SSL_accept(ssl) == 1) {
    char buffer[4096];
    // The blank line ends the request head and may arrive over several reads. A request body is
    // not waited for.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the two characters from
  // position 4. After a failed handshake the request is empty, no space is found and nothing is
  // recorded.
  const std::size_t pathStart = request.find(' ');
  const std::size_t pathEnd = request.find(' ', pathStart == std::string::npos ? 0 : pathStart + 1);
  if (pathStart != std::string::npos && pathEnd != std::string::npos) {
    const std::string path = request.substr(pathStart + 1, pathEnd - pathStart - 1);
    HttpAnswer answer{404, "not found", {}, true, false};
    {
      // The answer is copied under the lock and the lock released before stalling or writing, so a
      // stalled connection does not hold up the others or answer().
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      if (const auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    }
    if (answer.stall) {
      pollfd stop{stopPipe_[0], POLLIN, 0};
      (void)::poll(&stop, 1, -1);  // until the server stops
    } else {
      std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
      if (answer.declareLength) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
      for (const std::string& line : answer.headers) head += line + "\r\n";
      head += "Connection: close\r\n\r\n";
      const std::string whole = head + answer.body;
      // A write may take less than the whole, so the loop goes on from what was sent and gives up
      // once the client is gone.
      for (std::size_t sent = 0; sent < whole.size();) {
        const int n = SSL_write(ssl, whole.data() + sent, static_cast<int>(whole.size() - sent));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      SSL_shutdown(ssl);
    }
  }
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace orv::testing
