#pragma once
// Entry ids of the credential vault: neither the credential store nor the vault file shows the
// interface's own key names, only the SHA-256 of the service and key.
#include <string>
#include <string_view>

namespace orv::keyring {

// The text as a JSON string literal with the minimal escapes: \" \\ \b \t \n \f \r, other
// control characters as \u00xx (lower-case hex); everything else, "/" and U+007F included,
// stands as it is.
std::string json_string_literal(std::string_view text);

// Lower-case hex SHA-256 of the compact JSON array ["service","key"] (64 characters).
std::string credential_entry_id(std::string_view service, std::string_view key);

}  // namespace orv::keyring
