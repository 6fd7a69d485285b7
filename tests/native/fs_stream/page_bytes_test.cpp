// The page's raw file bytes as the scheme handler and the page extension's messages hand them
// requests: the key and origin first, then exactly the rules of the chunked file commands.
#include "fs_stream/page_bytes.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "fs_stream/read_scope_cases.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace orv::fs_stream {
namespace {

namespace fs = std::filesystem;
using orv::testing::read_bytes;
using orv::testing::write_bytes;

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kOrigin = "orv-app://localhost";

// Every byte but the unreserved ones as %XX, as the page's encodeURIComponent would.
std::string encoded(std::string_view text) {
  // The loop takes each character as unsigned char because std::isalnum is undefined for negative
  // values and a negative shift would index before the table. The high four bits pick the first
  // digit and the low four the second, so '/' (0x2F) becomes "%2F" and a two-byte UTF-8 letter
  // becomes two escapes.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(static_cast<char>(c));
    else out.append({'%', kHex[c >> 4], kHex[c & 15]});
  }
  return out;
}

std::string read_query(std::string_view path, std::uint64_t offset, std::uint64_t length) {
  return "path=" + encoded(path) + "&offset=" + std::to_string(offset) + "&length=" + std::to_string(length);
}

std::string write_query(std::string_view path, std::uint64_t offset, bool truncate) {
  return "path=" + encoded(path) + "&offset=" + std::to_string(offset) + "&truncate=" + (truncate ? "true" : "false");
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Looks a header up by its exact spelling and answers "(absent)" when there is none, so a missing
// header shows up in a failed comparison instead of passing for an empty value.
std::string header(const PageBytesReply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers)
    if (key == name) return value;
  return "(absent)";
}

class PageBytesTest : public ::testing::Test {
 protected:
  orv::testing::TempFolder temp;
  // The members initialise in the order they are declared and each uses earlier ones: the folder
  // needs temp, files needs grants, and bytes needs files. Reordering them would read a member
  // before it is built.
  fs::path data = temp / "data";
  std::shared_ptr<ReadGrants> grants = std::make_shared<ReadGrants>();
  // The lambda captures this and answers the data member at each call, so the commands must not be
  // used after the fixture is gone. The grants are shared, so a grant that a test adds later is
  // seen by the commands already built here.
  std::shared_ptr<const FileCommands> files =
      std::make_shared<const FileCommands>([this]() -> Result<fs::path> { return data; }, grants);
  PageBytes bytes{std::string(kKey), std::string(kOrigin), files};

  // Sends the key but no origin, which a GET may leave out. The put helper below does send the
  // origin, and its body is a view of the caller's text, which has to live until the call returns.
  PageBytesReply get(const std::string& query) const { return bytes.answer({"GET", query, kKey, std::nullopt, {}}); }
  PageBytesReply put(const std::string& query, std::string_view body) const {
    return bytes.answer({"PUT", query, kKey, kOrigin, bytes_of(body)});
  }

  void SetUp() override { fs::create_directories(data); }
};

// Whatever the file commands' rule refuses, the raw reads (the scheme's GET and the page extension's
// message) refuse with the same text, and what it lets through fails or succeeds the same way: the
// read scope's own case table, through all three.
TEST(PageBytesScope, RawReadsFollowTheReadScopeCaseTableLikeReadFileChunk) {
  auto grants = std::make_shared<ReadGrants>();
  orv::testing::grant_read_scope_cases(*grants);
  auto files =
      std::make_shared<const FileCommands>([]() -> Result<fs::path> { return orv::testing::kReadScopeData; }, grants);
  // Shares one FileCommands with the direct chunk calls below, so a difference between the three
  // answers can come only from the layer around the commands and not from another folder or set of
  // grants.
  const PageBytes bytes(std::string(kKey), std::string(kOrigin), files);
  for (const orv::testing::ReadScopeCase& c : orv::testing::kReadScopeCases) {
    const PageBytesReply reply = bytes.answer({"GET", read_query(c.path, 0, 8), kKey, std::nullopt, {}});
    const auto message = bytes.read({.key = kKey, .origin = kOrigin, .path = c.path, .offset = 0, .length = 8});
    // The chunked command is the reference: its error text is what both the GET body and the
    // message error have to repeat word for word.
    const auto chunk = files->read_file_chunk(c.path, 0, 8);
    ASSERT_FALSE(chunk.ok()) << c.path;  // none of the table's files exists on this machine
    EXPECT_EQ(reply.status, 400) << c.path;
    EXPECT_EQ(reply.body, chunk.error()) << c.path;
    ASSERT_FALSE(message.ok()) << c.path;
    EXPECT_EQ(message.error(), chunk.error()) << c.path;
    // An expectation that starts with '/' is the resolved path of an allowed case. Such a case
    // still fails here because the file is missing, and the table holds no text for that, so it is
    // checked only against the chunked command. The other entries are refusal texts and are
    // compared directly.
    if (c.expect[0] != '/') {
      EXPECT_EQ(reply.body, c.expect) << c.path;
    }
  }
}

TEST_F(PageBytesTest, WritesAndReadsCarryTheBytesAsTheyAre) {
  std::string binary(300000, '\0');
  // Fills the buffer with a spread of byte values, zero bytes and non-text bytes included: index 0
  // gives 0x00 and index 1 gives 0xBB. A route that stopped at a zero byte or converted text would
  // change the content.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 2654435761u) >> 13);
  const PageBytesReply written = put(write_query("orv-agents/a/f.bin", 0, true), binary);
  EXPECT_EQ(written.status, 200) << written.body;
  EXPECT_EQ(written.body, "300000");
  EXPECT_EQ(read_bytes(data / "orv-agents/a/f.bin"), binary);
  // Without truncation the three bytes land at 299998, over the last two old bytes and one past
  // the end, so the file grows to 300001. The answer is the number of bytes written, 3, and not
  // the new size.
  EXPECT_EQ(put(write_query("orv-agents/a/f.bin", 299998, false), "xyz").body, "3");

  struct Case {
    std::uint64_t offset;
    std::uint64_t length;
    std::size_t bytes;
    const char* eof;
  };
  // The end flag is true once offset plus returned bytes reaches the size of 300001. The first
  // read stops at 262144 and leaves 37857 bytes, which the second takes to the end. A zero-length
  // read at 300001 is at the end, one at 0 is not, and an offset past the end gives an empty
  // success instead of an error.
  const Case cases[] = {{0, 262144, 262144, "false"},
                        {262144, 262144, 37857, "true"},
                        {300001, 0, 0, "true"},
                        {400000, 5, 0, "true"},
                        {0, 0, 0, "false"}};
  // Repeats the overlapping write on the expected copy: two bytes are replaced by three, which
  // makes it 300001 long like the file.
  binary.replace(299998, 2, "xyz");
  for (const Case& c : cases) {
    const PageBytesReply reply = get(read_query("orv-agents/a/f.bin", c.offset, c.length));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.contentType, "application/octet-stream");
    // The offset is capped at the size because substr throws std::out_of_range for a start past
    // the end, as the case at 400000 would have.
    EXPECT_EQ(reply.body, binary.substr(std::min<std::size_t>(c.offset, binary.size()), c.bytes)) << c.offset;
    EXPECT_EQ(header(reply, kTotalSizeHeader), "300001") << c.offset;
    EXPECT_EQ(header(reply, kEofHeader), c.eof) << c.offset;
  }
  // Truncation, an empty body included, as write_file_chunk's empty chunk.
  EXPECT_EQ(put(write_query("orv-agents/a/f.bin", 0, true), "").body, "0");
  EXPECT_EQ(fs::file_size(data / "orv-agents/a/f.bin"), 0u);
  // An absolute path to a granted file outside the data folder reads; the same without grant does not.
  write_bytes(temp / "picked.txt", "picked");
  // The same query is refused first and answered after the grant, which shows that the grant makes
  // the difference and that it works on commands already in use. The length of 100 is more than
  // the six bytes there, and the read returns what exists.
  EXPECT_EQ(get(read_query((temp / "picked.txt").string(), 0, 100)).body, kReadScopeText);
  grants->grant((temp / "picked.txt").string());
  EXPECT_EQ(get(read_query((temp / "picked.txt").string(), 0, 100)).body, "picked");
}

TEST_F(PageBytesTest, WritesOutsideThePageFoldersAndOversizedOnesChangeNothing) {
  write_bytes(data / "bounds.json", "{}");
  // A write has to name something below one of the page's folders by a relative path. The folder
  // itself is refused, so is a path that leaves it through "..", and so is an absolute path even
  // when it points into orv-agents, although reads accept that form. The last entry has an allowed
  // path and fails on its offset alone, one past the largest, with a text of its own.
  const std::pair<std::string, std::string> refused[] = {
      {write_query("bounds.json", 0, true), kWriteScopeText},
      {write_query("webview/localstorage.sqlite3", 0, true), kWriteScopeText},
      {write_query("orv-agents", 0, true), kWriteScopeText},
      {write_query("orv-archive/../bounds.json", 0, true), kWriteScopeText},
      {write_query("../outside", 0, true), kWriteScopeText},
      {write_query((data / "orv-agents/abs").string(), 0, true), kWriteScopeText},
      {write_query("/etc/passwd", 0, false), kWriteScopeText},
      {write_query("orv-agents/far", kLargestPageWriteOffset + 1, false), kWriteOffsetText},
  };
  for (const auto& [query, text] : refused) {
    const PageBytesReply reply = put(query, "overwritten");
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_EQ(reply.body, text) << query;
  }
  // One buffer tests both sides of the limit: whole, it is one byte too long and refused, and
  // without its first byte it has exactly the permitted length and is written.
  const std::string tooLong(kLongestWriteBytes + 1, 'x');
  EXPECT_EQ(put(write_query("orv-agents/big", 0, true), tooLong).body, kWriteLengthText);
  EXPECT_EQ(put(write_query("orv-agents/big", 0, true), std::string_view(tooLong).substr(1)).body,
            std::to_string(kLongestWriteBytes));
  EXPECT_EQ(read_bytes(data / "bounds.json"), "{}");
  // The path "../outside" would land beside the data folder, so both that place and the data
  // folder are checked. The file "far" must not exist either: a refused offset may not leave an
  // empty file behind.
  EXPECT_FALSE(fs::exists(data / "outside") || fs::exists(temp / "outside") || fs::exists(data / "orv-agents/far"));
}

TEST_F(PageBytesTest, TheKeyTheOriginTheMethodAndTheArgumentsAreReadInOrder) {
  write_bytes(data / "f", "abc");
  const std::string good = read_query("f", 0, 3);
  struct Case {
    PageBytesRequest request;
    int status;
    std::string body;
  };
  // Has the right length, so this case cannot be refused on length alone. The shortened key in the
  // table covers the other kind of mismatch.
  const std::string wrongKey(kKey.size(), 'f');
  // A bad key or a foreign origin gives 403, "null" included, while an origin that is left out is
  // accepted, as the last case shows. Numbers have to be plain decimal digits that fit 64 bits:
  // 18446744073709551616 is 2^64, one too many, and "1e3" is not read as 1000. In the first
  // successful case "%66" decodes to "f", and offset 1 of "abc" gives "bc" although nine bytes
  // were asked for.
  const Case cases[] = {
      {{"GET", good, std::nullopt, std::nullopt, {}}, 403, kPageBytesKeyText},
      {{"GET", good, "", std::nullopt, {}}, 403, kPageBytesKeyText},
      {{"GET", good, wrongKey, std::nullopt, {}}, 403, kPageBytesKeyText},
      {{"GET", good, kKey.substr(1), std::nullopt, {}}, 403, kPageBytesKeyText},
      {{"GET", good, kKey, "null", {}}, 403, kPageBytesKeyText},
      {{"GET", good, kKey, "https://orv.example", {}}, 403, kPageBytesKeyText},
      {{"POST", good, kKey, kOrigin, {}}, 405, "file bytes are read with GET and written with PUT"},
      {{"GET", "offset=0&length=3", kKey, kOrigin, {}}, 400, "query argument `path` missing"},
      {{"GET", "path=f&path=g&offset=0&length=3", kKey, kOrigin, {}}, 400, "query argument `path` given twice"},
      {{"GET", "path=f&offset=-1&length=3", kKey, kOrigin, {}},
       400,
       "query argument `offset` is not an unsigned 64-bit integer"},
      {{"GET", "path=f&offset=0&length=1e3", kKey, kOrigin, {}},
       400,
       "query argument `length` is not an unsigned 64-bit integer"},
      {{"GET", "path=f&offset=0&length=18446744073709551616", kKey, kOrigin, {}},
       400,
       "query argument `length` is not an unsigned 64-bit integer"},
      {{"GET", "path=f&offset=0&length=8388609", kKey, kOrigin, {}}, 400, kReadLengthText},
      {{"PUT", "path=orv-agents%2Fg&offset=0&truncate=1", kKey, kOrigin, {}},
       400,
       "query argument `truncate` is neither true nor false"},
      {{"GET", "path=%66&offset=1&length=9", kKey, kOrigin, {}}, 200, "bc"},
      {{"GET", good, kKey, std::nullopt, {}}, 200, "abc"},
  };
  for (const Case& c : cases) {
    const PageBytesReply reply = bytes.answer(c.request);
    EXPECT_EQ(reply.status, c.status) << c.request.method << " " << c.request.query;
    EXPECT_EQ(reply.body, c.body) << c.request.method << " " << c.request.query;
  }
  // The PUT with the malformed truncate value named an allowed path, so this shows that the
  // arguments are checked before the file is created.
  EXPECT_FALSE(fs::exists(data / "orv-agents/g"));
  // A host without a key serves nobody.
  const PageBytes keyless("", std::string(kOrigin), files);
  EXPECT_EQ(keyless.answer({"GET", good, "", std::nullopt, {}}).status, 403);
}

// The page extension's read answers what the scheme's GET answers, under the same key and origin.
TEST_F(PageBytesTest, TheMessageReadGivesTheSchemeReadsBytesAndRefusals) {
  write_bytes(data / "f", "abcdef");
  const auto read = [&](std::string_view key, std::string_view origin, std::string path, std::uint64_t offset,
                        std::uint64_t length) {
    return bytes.read({.key = key, .origin = origin, .path = std::move(path), .offset = offset, .length = length});
  };
  // Of six bytes, offset 2 and length 3 give "cde" and end at 5, so the end flag stays false.
  // Asking for 100 bytes from offset 4 runs to the end and sets it.
  const auto part = read(kKey, kOrigin, "f", 2, 3);
  ASSERT_TRUE(part.ok()) << part.error();
  EXPECT_EQ(part.value().bytes, get(read_query("f", 2, 3)).body);
  EXPECT_EQ(part.value().bytes, "cde");
  EXPECT_EQ(part.value().totalSize, 6u);
  EXPECT_FALSE(part.value().eof);
  EXPECT_TRUE(read(kKey, kOrigin, "f", 4, 100).value().eof);
  const std::string wrongKey(kKey.size(), 'f');
  // The decltype only names the result type and its call is not run. An empty origin is refused
  // here, whereas the scheme's GET accepts a request that has none, so the two routes differ on
  // this point.
  const std::pair<decltype(read(kKey, kOrigin, "f", 0, 1)), std::string> refused[] = {
      {read("", kOrigin, "f", 0, 1), kPageBytesKeyText},
      {read(wrongKey, kOrigin, "f", 0, 1), kPageBytesKeyText},
      {read(kKey.substr(1), kOrigin, "f", 0, 1), kPageBytesKeyText},
      {read(kKey, "", "f", 0, 1), kPageBytesKeyText},  // a view without an address
      {read(kKey, "https://orv.example", "f", 0, 1), kPageBytesKeyText},
      {read(kKey, kOrigin, "f", 0, kLongestReadBytes + 1), kReadLengthText},
      {read(kKey, kOrigin, "/etc/passwd", 0, 1), kReadScopeText},
  };
  for (const auto& [result, text] : refused) {
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), text);
  }
  const PageBytes keyless("", std::string(kOrigin), files);
  EXPECT_EQ(keyless.read({.key = "", .origin = kOrigin, .path = "f", .offset = 0, .length = 1}).error(),
            kPageBytesKeyText);
}

// A picture's address carries the HMAC of its path under the run's key: the whole file comes back
// typed by its extension, and a wrong proof, another origin, a file that is not a raster picture,
// a link or a path outside the read scope is refused before any byte is read.
TEST_F(PageBytesTest, PicturesAreServedWholeOnlyUnderTheirPathsProof) {
  // Five bytes more than one chunked read may return, so the picture comes back whole only if that
  // limit does not cut it.
  std::string picture(kLongestReadBytes + 5, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 31);
  fs::create_directories(data / "orv-agents/a/orv-files");
  // The upper-case extension checks that the type is found whatever the case of its letters: this
  // file has to come back as image/png.
  write_bytes(data / "orv-agents/a/orv-files/p.PNG", picture);
  write_bytes(data / "orv-agents/a/orv-files/page.html", "<script>");
  write_bytes(data / "orv-agents/a/orv-files/q.jpg", "jpeg");
  fs::create_symlink(data / "orv-agents/a/orv-files/q.jpg", data / "orv-agents/a/orv-files/link.jpg");
  // The proof is computed over the plain path while the query carries the encoded one, so the path
  // has to be decoded before the proof is compared.
  const auto query = [](std::string_view path, std::string_view key = kKey) {
    return "path=" + encoded(path) + "&sig=" + hmac_sha256_hex(key, path);
  };
  const std::string png = "orv-agents/a/orv-files/p.PNG";
  // The request's views point into the case's own texts.
  struct Case {
    std::string method;
    std::string query;
    std::optional<std::string> origin;
    int status;
    std::string contentType;
    std::string body;
    // Builds the views when the loop asks for them, from strings that the case in the array owns.
    // The key is left empty for every case because a picture request is proved by its sig
    // argument.
    PageBytesRequest request() const {
      return {method, query, std::nullopt, origin ? std::optional<std::string_view>(*origin) : std::nullopt, {}};
    }
  };
  const std::string text = "text/plain; charset=utf-8";
  // A genuine proof under the right key but for another picture, so it fails only because a proof
  // belongs to one path.
  const std::string wrongSig = "path=" + encoded(png) + "&sig=" + hmac_sha256_hex(kKey, "orv-agents/a/orv-files/q.jpg");
  // A valid proof does not lift the other rules: the page, the file outside the read scope and the
  // link are all correctly signed and still get 400. The expected text for the link is taken from
  // the chunked command, so both routes have to refuse it alike.
  const Case cases[] = {
      {"GET", query(png), std::nullopt, 200, "image/png", picture},
      {"GET", query("orv-agents/a/orv-files/q.jpg"), std::string(kOrigin), 200, "image/jpeg", "jpeg"},
      {"PUT", query(png), std::string(kOrigin), 405, text, "pictures are read with GET"},
      {"GET", query(png), "https://orv.example", 403, text, kPageBytesKeyText},
      {"GET", "path=" + encoded(png), std::nullopt, 400, text, "query argument `sig` missing"},
      {"GET", wrongSig, std::nullopt, 403, text, kPageBytesKeyText},
      {"GET", query(png, std::string(kKey.size(), 'f')), std::nullopt, 403, text, kPageBytesKeyText},
      {"GET", query("orv-agents/a/orv-files/page.html"), std::nullopt, 400, text, kPictureTypeText},
      {"GET", query("/etc/passwd.png"), std::nullopt, 400, text, kReadScopeText},
      {"GET", query("orv-agents/a/orv-files/link.jpg"), std::nullopt, 400, text,
       files->read_file_chunk("orv-agents/a/orv-files/link.jpg", 0, 1).error()},
  };
  for (const Case& c : cases) {
    const PageBytesReply reply = bytes.picture(c.request());
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.query;
    EXPECT_EQ(reply.contentType, c.contentType) << c.query;
    // Compares inside EXPECT_TRUE and prints at most 80 bytes, because EXPECT_EQ would dump the
    // whole binary picture on a mismatch.
    EXPECT_TRUE(reply.body == c.body) << c.query << ": " << reply.body.substr(0, 80);
  }
  EXPECT_EQ(header(bytes.picture(cases[0].request()), "X-Content-Type-Options"), "nosniff");
  // A file past the largest picture (sparse, so the test writes nothing) is refused.
  fs::resize_file(data / "orv-agents/a/orv-files/q.jpg", kLongestPictureBytes + 1);
  const std::string large = query("orv-agents/a/orv-files/q.jpg");
  EXPECT_EQ(bytes.picture({"GET", large, std::nullopt, std::nullopt, {}}).body, kPictureSizeText);
  // The proof is correct for an empty key, so the refusal below has to come from the host having
  // no key and not from a mismatch.
  const std::string keylessQuery = query(png, "");
  const PageBytes keyless("", std::string(kOrigin), files);
  EXPECT_EQ(keyless.picture({"GET", keylessQuery, std::nullopt, std::nullopt, {}}).status, 403);
}

}  // namespace
}  // namespace orv::fs_stream
