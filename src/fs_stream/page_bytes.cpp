/*
 * Answers the page's requests for file bytes through three entry points that share one key, one
 * origin and one set of file commands. answer() serves ranged reads and writes, picture() a whole
 * image, and read() a ranged read without HTTP. Each settles whether the caller is allowed before
 * it touches a file: answer() and read() compare the key, while picture() checks a signature made
 * over the path. Query arguments come through QueryReader, and its failures, like those of the
 * file commands, become the text of the refusal. A std::exception on the way also ends as a
 * refusal.
 */
#include "fs_stream/page_bytes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>

#include "common/percent_decode.h"
#include "common/sha256.h"

namespace orv::fs_stream {
namespace {

// A caller that is not admitted gets 403 and a method that is not served gets 405; bad arguments
// and file errors share 400, with the reason as the body.
constexpr int kRefused = 403;
constexpr int kBadMethod = 405;
constexpr int kFailed = 400;

// The query's arguments by name, percent-decoded as a form ("+" is a space); a name given twice is
// kept as an error for whoever reads it.
class QueryReader {
 public:
  // Splits at "&" and then at the first "=", and decodes only afterwards, so an encoded separator
  // stays inside its text: "path=a%26b&offset=0" gives path "a&b" and offset "0", and "a=b=c"
  // gives a the value "b=c".
  explicit QueryReader(std::string_view query) {
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      if (pair.empty()) continue;
      const std::size_t eq = pair.find('=');
      // Without "=", eq is npos and substr takes the whole pair as the name, with an empty value.
      std::string name = percent_decode_lossy(pair.substr(0, eq), PlusSign::space);
      std::string value =
          eq == std::string_view::npos ? std::string() : percent_decode_lossy(pair.substr(eq + 1), PlusSign::space);
      auto [at, added] = values_.try_emplace(std::move(name), std::move(value));
      // The first value stays in the map; the name is taken from the stored entry because the
      // local one was handed over with std::move.
      if (!added) repeated_.insert(at->first);
    }
  }

  // The repeat check comes before the lookup, otherwise a doubled argument would quietly resolve
  // to its first value.
  Result<std::string> text(const std::string& name) const {
    if (repeated_.contains(name)) return fail("query argument `" + name + "` given twice");
    const auto at = values_.find(name);
    if (at == values_.end()) return fail("query argument `" + name + "` missing");
    return at->second;
  }

  Result<std::uint64_t> u64(const std::string& name) const {
    auto raw = text(name);
    if (!raw) return raw.failure();
    const std::string& digits = raw.value();
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be compared as
    // well: "12x" parses as 12 but is refused. "-1" and "18446744073709551616" fail through the
    // error code.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
      return fail("query argument `" + name + "` is not an unsigned 64-bit integer");
    return value;
  }

  Result<bool> flag(const std::string& name) const {
    auto raw = text(name);
    if (!raw) return raw.failure();
    if (raw.value() == "true") return true;
    if (raw.value() == "false") return false;
    return fail("query argument `" + name + "` is neither true nor false");
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::set<std::string, std::less<>> repeated_;
};

PageBytesReply text_reply(int status, std::string text) {
  return PageBytesReply{status, "text/plain; charset=utf-8", {}, std::move(text)};
}

// Equal texts, compared in a time that does not depend on where they differ.
bool same_key(std::string_view given, std::string_view key) {
  if (given.size() != key.size()) return false;
  unsigned char difference = 0;
  // Differences are gathered with OR and the loop has no early exit; adding one would make the
  // time depend on the position of the first mismatch.
  for (std::size_t i = 0; i < key.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ key[i]);
  return difference == 0;
}

Result<FileBytes> read_bytes(const FileCommands& files, const std::string& path, std::uint64_t offset,
                             std::uint64_t length) {
  // Clamped before the cast: where size_t has 32 bits, a length of 4294967297 would otherwise wrap
  // to 1.
  return files.read_file_bytes(path, offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, SIZE_MAX)));
}

PageBytesReply read_reply(const FileCommands& files, const QueryReader& query) {
  auto path = query.text("path");
  if (!path) return text_reply(kFailed, path.error());
  auto offset = query.u64("offset");
  if (!offset) return text_reply(kFailed, offset.error());
  auto length = query.u64("length");
  if (!length) return text_reply(kFailed, length.error());
  auto chunk = read_bytes(files, path.value(), offset.value(), length.value());
  if (!chunk) return text_reply(kFailed, chunk.error());
  FileBytes& bytes = chunk.value();
  return PageBytesReply{200,
                        "application/octet-stream",
                        {{std::string(kTotalSizeHeader), std::to_string(bytes.totalSize)},
                         {std::string(kEofHeader), bytes.eof ? "true" : "false"}},
                        std::move(bytes.bytes)};
}

PageBytesReply write_reply(const FileCommands& files, const QueryReader& query, std::span<const std::uint8_t> body) {
  auto path = query.text("path");
  if (!path) return text_reply(kFailed, path.error());
  auto offset = query.u64("offset");
  if (!offset) return text_reply(kFailed, offset.error());
  // Only the words "true" and "false" pass, so a missing or misspelt flag is refused before
  // anything is written.
  auto truncate = query.flag("truncate");
  if (!truncate) return text_reply(kFailed, truncate.error());
  auto written = files.write_file_bytes(path.value(), offset.value(), body, truncate.value());
  if (!written) return text_reply(kFailed, written.error());
  return text_reply(200, std::to_string(written.value()));
}

// The raster picture types by lower-case extension, as the page names the files it stores.
constexpr std::pair<std::string_view, std::string_view> kPictureTypes[] = {
    {"png", "image/png"},   {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
    {"webp", "image/webp"}, {"bmp", "image/bmp"},   {"avif", "image/avif"}, {"heic", "image/heic"},
    {"heif", "image/heif"}, {"tiff", "image/tiff"},
};

std::optional<std::string_view> picture_type(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "/a.b/file" has no extension, while
  // "/a/B.JPG" goes on as "jpg" and gets image/jpeg.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string extension(path.substr(dot + 1));
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [known, type] : kPictureTypes)
    if (extension == known) return type;
  return std::nullopt;
}

// The whole file, in reads of at most kLongestReadBytes, refused past kLongestPictureBytes.
Result<std::string> whole_picture(const FileCommands& files, const std::string& path) {
  std::string whole;
  for (;;) {
    // The bytes gathered so far are the next offset, so a short read is simply continued where it
    // ended.
    auto piece = files.read_file_bytes(path, whole.size(), kLongestReadBytes);
    if (!piece) return piece.failure();
    // Tested on every piece before it is appended, so a file that grows past the limit between two
    // reads is refused too.
    if (piece.value().totalSize > kLongestPictureBytes) return fail(kPictureSizeText);
    if (whole.empty()) whole.reserve(piece.value().totalSize);
    whole += piece.value().bytes;
    // An empty piece ends the loop even without eof, since the same offset would otherwise be
    // asked for again and again.
    if (piece.value().eof || piece.value().bytes.empty()) return whole;
  }
}

}  // namespace

PageBytes::PageBytes(std::string key, std::string origin, std::shared_ptr<const FileCommands> files)
    : key_(std::move(key)), origin_(std::move(origin)), files_(std::move(files)) {}

bool PageBytes::admits(std::optional<std::string_view> key, std::optional<std::string_view> origin) const {
  // An empty key_ admits nobody, not even a caller that sends an empty key. The key must be
  // present and equal; the origin may be absent, but one that is given must match exactly.
  return !key_.empty() && key && same_key(*key, key_) && (!origin || *origin == origin_);
}

PageBytesReply PageBytes::answer(const PageBytesRequest& request) const {
  try {
    if (!admits(request.key, request.origin)) return text_reply(kRefused, kPageBytesKeyText);
    // Parsing reports nothing by itself; a repeated name surfaces only when a reply reads it, so
    // an unsupported method gets 405 whatever its query holds.
    const QueryReader query(request.query);
    if (request.method == "GET") return read_reply(*files_, query);
    if (request.method == "PUT") return write_reply(*files_, query, request.body);
    return text_reply(kBadMethod, "file bytes are read with GET and written with PUT");
  } catch (const std::exception& e) {
    return text_reply(kFailed, std::string("file bytes failed: ") + e.what());
  }
}

PageBytesReply PageBytes::picture(const PageBytesRequest& request) const {
  try {
    if (request.method != "GET") return text_reply(kBadMethod, "pictures are read with GET");
    if (request.origin && *request.origin != origin_) return text_reply(kRefused, kPageBytesKeyText);
    const QueryReader query(request.query);
    auto path = query.text("path");
    if (!path) return text_reply(kFailed, path.error());
    auto sig = query.text("sig");
    if (!sig) return text_reply(kFailed, sig.error());
    // The signature covers the percent-decoded path, so the page has to sign the plain text and
    // encode it afterwards. An empty key_ is refused first, because anyone can compute an HMAC
    // under an empty key.
    if (key_.empty() || !same_key(sig.value(), hmac_sha256_hex(key_, path.value())))
      return text_reply(kRefused, kPageBytesKeyText);
    // Decided from the name alone, so an unlisted extension is refused without reading the file.
    const auto type = picture_type(path.value());
    if (!type) return text_reply(kFailed, kPictureTypeText);
    auto whole = whole_picture(*files_, path.value());
    if (!whole) return text_reply(kFailed, whole.error());
    // nosniff holds the engine to the declared type, and the policy keeps the body from loading
    // resources or running script if it is opened as a document.
    return PageBytesReply{
        200,
        std::string(*type),
        {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "default-src 'none'; sandbox"}},
        std::move(whole.value())};
  } catch (const std::exception& e) {
    return text_reply(kFailed, std::string("picture failed: ") + e.what());
  }
}

Result<FileBytes> PageBytes::read(const PageBytesRead& request) const {
  try {
    // The origin is wrapped in an optional that holds a value, so here an empty origin is compared
    // and fails to match instead of counting as absent.
    if (!admits(request.key, std::optional<std::string_view>(request.origin))) return fail(kPageBytesKeyText);
    return read_bytes(*files_, request.path, request.offset, request.length);
  } catch (const std::exception& e) {
    return fail(std::string("file bytes failed: ") + e.what());
  }
}

}  // namespace orv::fs_stream
