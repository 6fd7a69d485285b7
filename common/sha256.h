#pragma once
// SHA-256 and HMAC-SHA-256 over OpenSSL, as lower-case hex.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace orv {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view bytes);
// HMAC-SHA-256 (RFC 2104) of `data` under `key`.
std::string hmac_sha256_hex(std::string_view key, std::string_view data);

}  // namespace orv
