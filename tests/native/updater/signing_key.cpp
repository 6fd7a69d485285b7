/*
 * Runs the minisign command-line tool through the shell to make a key pair and sign content, then
 * hands back what the tool wrote to disk. The constructor has to succeed first, as the other calls
 * read the key files it leaves in the folder. Signing goes from content to a package file, to a
 * signature file, and back as text or base64.
 */
#include "signing_key.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/base64.h"

namespace orv::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

SigningKey::SigningKey(const std::filesystem::path& folder, const std::string& name)
    : folder_(folder), publicFile_(folder / (name + ".pub")), secretFile_(folder / (name + ".sec")) {
  // -W makes the key without a password, so no prompt can block the run; -f overwrites a pair of
  // the same name.
  const std::string command =
      "minisign -G -W -f -p " + quoted(publicFile_) + " -s " + quoted(secretFile_) + " >/dev/null 2>&1";
  ok_ = std::system(command.c_str()) == 0;
}

std::string SigningKey::public_key() const { return encode_base64(read_file(publicFile_)); }

std::string SigningKey::signature_file(std::string_view content, const std::string& trustedComment) const {
  // Both names are fixed, so a later call overwrites them, and two calls on one folder must not
  // overlap even when they use different keys.
  const auto package = folder_ / "package";
  const auto signatureFile = folder_ / "package.minisig";
  std::ofstream(package, std::ios::binary) << content;
  const std::string command = "minisign -S -s " + quoted(secretFile_) + " -m " + quoted(package) + " -x " +
                              quoted(signatureFile) + " -t '" + trustedComment + "' >/dev/null 2>&1";
  // An empty text tells the caller that signing failed.
  if (std::system(command.c_str()) != 0) return {};
  return read_file(signatureFile);
}

std::string SigningKey::signature(std::string_view content, const std::string& trustedComment) const {
  return encode_base64(signature_file(content, trustedComment));
}

std::string SigningKey::release_signature(const std::string& version, std::string_view content) const {
  return signature(content, "timestamp:1 file:orv.deb version:" + version);
}

}  // namespace orv::testing
