/*
 * Reads version text into a SemVer and ranks two of them. parse_semver cuts the text from the
 * back: build metadata, then the pre-release, and what remains must be three numbers. Its helpers
 * return short fault texts, which it wraps together with the full input. compare_precedence relies
 * on what the parser enforces, above all that numeric identifiers have no leading zeros, so a
 * SemVer filled by hand must keep to that too.
 */
#include "updater/semantic_version.h"

#include <algorithm>
#include <limits>

namespace orv::updater {
namespace {

// Plain ranges do not depend on the locale and, unlike std::isdigit, are defined for negative char
// values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Gives at least one part and keeps empty ones: "1..2" becomes "1", "" and "2", so that callers
// can refuse them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// A numeric identifier: digits only, no leading zero unless it is "0" itself.
const char* numeric_fault(std::string_view part) {
  if (part.empty()) return "empty number";
  if (!all_digits(part)) return "a number holds a non-digit";
  if (part.size() > 1 && part[0] == '0') return "a number has a leading zero";
  return nullptr;
}

Result<std::uint64_t> read_number(std::string_view part) {
  if (const char* fault = numeric_fault(part)) return fail(fault);
  std::uint64_t value = 0;
  for (const char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives the largest 64-bit value, while a digit 6
    // is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return fail("a number is too large");
    value = value * 10 + digit;
  }
  return value;
}

// `numericRules` is on for pre-releases only: "1.0.0-01" is refused but "1.0.0+01" is accepted.
const char* identifiers_fault(const std::vector<std::string_view>& parts, bool numericRules) {
  for (const std::string_view part : parts) {
    if (part.empty()) return "empty identifier";
    if (!std::all_of(part.begin(), part.end(), is_identifier_char))
      return "identifier holds a character out of [0-9A-Za-z-]";
    if (numericRules && all_digits(part) && part.size() > 1 && part[0] == '0')
      return "numeric identifier has a leading zero";
  }
  return nullptr;
}

// Numeric identifiers without leading zeros compare by length first, then digit by digit.
int compare_identifier(const std::string& a, const std::string& b) {
  const bool numA = all_digits(a), numB = all_digits(b);
  if (numA && numB) {
    // "9" ranks below "10" because it is shorter; plain text order would reverse them. Staying
    // with text also means that long numbers cannot overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (numA != numB) return numA ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  return a.compare(b);
}

template <class T>
int three_way(const T& a, const T& b) {
  // Compares instead of subtracting, because an unsigned difference would wrap.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto refuse = [text](std::string_view reason) {
    return fail("\"" + std::string(text) + "\" is not a semantic version (" + std::string(reason) + ")");
  };
  std::string_view rest = text;
  SemVer version;
  // The plus is handled first because build metadata may hold dashes: "1.0.0+a-b" has a build of
  // "a-b" and no pre-release.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    if (const char* fault = identifiers_fault(split_dots(build), false)) return refuse(std::string("build: ") + fault);
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates, so "1.0.0-x-y" has the single identifier "x-y".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const auto parts = split_dots(rest.substr(dash + 1));
    if (const char* fault = identifiers_fault(parts, true)) return refuse(std::string("pre-release: ") + fault);
    version.preRelease.assign(parts.begin(), parts.end());
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3) return refuse("expected major.minor.patch");
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = read_number(core[i]);
    if (!number) return refuse(number.error());
    *fields[i] = number.value();
  }
  return version;
}

int compare_precedence(const SemVer& a, const SemVer& b) {
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  if (a.preRelease.empty() != b.preRelease.empty())  // a release ranks above its pre-releases
    return a.preRelease.empty() ? 1 : -1;
  // When the shared identifiers are equal the shorter list ranks lower: "alpha" against "alpha.1"
  // shares one, and sizes 1 and 2 then give -1.
  const std::size_t common = std::min(a.preRelease.size(), b.preRelease.size());
  for (std::size_t i = 0; i < common; ++i)
    if (int c = compare_identifier(a.preRelease[i], b.preRelease[i])) return c < 0 ? -1 : 1;
  return three_way(a.preRelease.size(), b.preRelease.size());
}

}  // namespace orv::updater
