/*
 * Turns bytes into padded base64 text and back. Both directions rest on one alphabet: the reverse
 * table is built from it at compile time, so they cannot disagree. Decoding checks the whole text
 * before it produces a byte, so a failure leaves no partial output.
 */
#include "base64.h"

#include <array>

namespace orv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_reverse() {
  std::array<std::uint8_t, 256> table{};
  // Everything outside the alphabet, "=" included, keeps kInvalid, which no 6-bit value (0 to 63)
  // can equal.
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kReverse = make_reverse();

std::string symbol_fault(const char* what, unsigned char symbol, std::size_t offset) {
  return std::string(what) + " " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  return encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Padding is the run of "=" at the very end; any other "=" is a stray symbol.
  std::size_t symbols = text.size();
  while (symbols > 0 && text[symbols - 1] == '=') --symbols;
  for (std::size_t i = 0; i < symbols; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kReverse[c] == kInvalid) return fail(symbol_fault("Invalid symbol", c, i));
  }
  const std::size_t tail = symbols % 4;
  // A lone symbol holds 6 bits, too few for a byte.
  if (tail == 1) return fail("Invalid input length: " + std::to_string(symbols));
  const std::size_t padding = text.size() - symbols;
  if (padding != (4 - tail) % 4) return fail("Invalid padding");
  if (tail != 0) {
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    // Two symbols carry 12 bits for one byte, three carry 18 for two; the 4 or 2 bits over must be
    // zero. "QQ==" passes because Q is 16, while "QR==" fails at offset 1 because R is 17.
    const std::uint8_t leftoverMask = tail == 2 ? 0x0F : 0x03;
    if ((kReverse[last] & leftoverMask) != 0) return fail(symbol_fault("Invalid last symbol", last, symbols - 1));
  }

  std::vector<std::uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Old high bits of acc simply shift out; bits counts those not yet written and is below 8
    // after each step.
    acc = (acc << 6) | kReverse[static_cast<unsigned char>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace orv
