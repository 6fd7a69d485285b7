#pragma once
// An operating-system failure as the caller sees it: "{message} (os error {code})".
#include <string>
#include <system_error>

namespace orv {

inline std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

inline std::string os_error_text(int errnoValue) {
  return os_error_text(std::error_code(errnoValue, std::generic_category()));
}

}  // namespace orv
