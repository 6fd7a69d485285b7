/*
 * Converts between bytes and base64 text by table lookup. Both encode_base64 overloads end in
 * append_base64, which sizes the output once and fills it in place. decode_base64 checks the whole
 * text before it writes a byte, so a failure never comes with partial output. The reverse table is
 * computed from the alphabet at compile time, which keeps the two directions in step.
 */
#include "base64.h"

#include <array>

namespace orv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Outside the symbol values 0 to 63, so it cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_reverse() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kReverse = make_reverse();

std::string symbol_fault(const char* what, unsigned char symbol, std::size_t offset) {
  return std::string(what) + " " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

void append_base64(std::string_view text, std::string& out) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const std::size_t start = out.size();
  // Rounds up to whole groups, so 4 bytes take 8 symbols, and fills in the padding beforehand.
  // This may move the text, so the pointer is taken afterwards and `text` must not view `out`.
  out.resize(start + (bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data() + start;
  const std::uint8_t* in = bytes.data();
  const std::size_t whole = bytes.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3, o += 4) {
    // Three bytes make 24 bits, read as four 6-bit values: "Man" gives 19, 22, 5, 46, which is
    // "TWFu".
    const std::uint32_t n = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = kAlphabet[n >> 18];
    o[1] = kAlphabet[(n >> 12) & 63];
    o[2] = kAlphabet[(n >> 6) & 63];
    o[3] = kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    // Absent bytes count as zero bits: "M" alone gives 19 and 16, so "TQ==".
    const std::uint32_t n = (std::uint32_t{in[whole]} << 16) | (rest == 2 ? std::uint32_t{in[whole + 1]} << 8 : 0);
    o[0] = kAlphabet[n >> 18];
    o[1] = kAlphabet[(n >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(n >> 6) & 63];  // the rest stays "="
  }
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  return encode_base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  append_base64(bytes, out);
  return out;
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
  // A single left-over symbol carries 6 bits, too few for a byte.
  if (tail == 1) return fail("Invalid input length: " + std::to_string(symbols));
  const std::size_t padding = text.size() - symbols;
  // A tail of 2 needs two "=", a tail of 3 one, and no tail none, so "TQ=" fails.
  if (padding != (4 - tail) % 4) return fail("Invalid padding");
  if (tail != 0) {
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    // Two symbols carry 12 bits for one byte, three carry 18 for two, leaving 4 or 2 bits that
    // must be zero; otherwise several texts would mean the same bytes. "TQ==" passes (16 & 15 =
    // 0), "TR==" fails (17 & 15 = 1).
    const std::uint8_t leftoverMask = tail == 2 ? 0x0F : 0x03;
    if ((kReverse[last] & leftoverMask) != 0) return fail(symbol_fault("Invalid last symbol", last, symbols - 1));
  }

  // Valid from here on: four symbols make three bytes, a last group of two or three makes one or two.
  std::vector<std::uint8_t> out(symbols / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  std::uint8_t* o = out.data();
  const auto sym = [&](std::size_t i) { return std::uint32_t{kReverse[static_cast<unsigned char>(text[i])]}; };
  const std::size_t whole = symbols - tail;
  for (std::size_t i = 0; i < whole; i += 4, o += 3) {
    const std::uint32_t n = (sym(i) << 18) | (sym(i + 1) << 12) | (sym(i + 2) << 6) | sym(i + 3);
    o[0] = static_cast<std::uint8_t>(n >> 16);
    o[1] = static_cast<std::uint8_t>(n >> 8);
    o[2] = static_cast<std::uint8_t>(n);
  }
  if (tail != 0) {
    const std::uint32_t n = (sym(whole) << 18) | (sym(whole + 1) << 12) | (tail == 3 ? sym(whole + 2) << 6 : 0);
    o[0] = static_cast<std::uint8_t>(n >> 16);
    if (tail == 3) o[1] = static_cast<std::uint8_t>(n >> 8);
  }
  return out;
}

}  // namespace orv
