#pragma once
// A minisign key pair made on the spot with the minisign tool, and signatures made with it, in
// the forms the update manifest carries (base64 of the whole key or signature file).
#include <filesystem>
#include <string>
#include <string_view>

namespace orv::testing {

class SigningKey {
 public:
  // Makes a key pair without a password under `folder`/`name`.{pub,sec}.
  SigningKey(const std::filesystem::path& folder, const std::string& name);

  bool ok() const { return ok_; }
  // Base64 of the public-key file.
  std::string public_key() const;
  // The signature file's text for `content`, with this trusted comment (letters, digits,
  // spaces and ":._-+" only).
  std::string signature_file(std::string_view content,
                             const std::string& trustedComment = "timestamp:1 file:orv.deb") const;
  // Base64 of signature_file().
  std::string signature(std::string_view content = "package",
                        const std::string& trustedComment = "timestamp:1 file:orv.deb") const;
  // Base64 of the signature of a release: its trusted comment names `version`, as published.
  std::string release_signature(const std::string& version, std::string_view content = "package") const;

 private:
  std::filesystem::path folder_, publicFile_, secretFile_;
  bool ok_ = false;
};

}  // namespace orv::testing
