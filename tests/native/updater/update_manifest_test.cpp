/*
 * Feeds manifest texts to read_update_manifest and compares the outcome with an expected verdict
 * or a piece of the fault text. Real signatures, and copies damaged in one chosen place, come from
 * a shared set of keys that is built on first use. Small helpers assemble the manifest around a
 * platform entry, so a case differs from a good manifest in little more than the point it tests.
 * Further tests cover the JSON description of a newer version and the reading of public-key files.
 */
#include "updater/update_manifest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "common/base64.h"
#include "signing_key.h"
#include "support/temp_folder.h"

namespace orv::updater {
namespace {

using nlohmann::json;
using orv::testing::SigningKey;
using orv::testing::TempFolder;

// Keys and signatures are made once: the minisign tool takes a moment per call.
struct Keys {
  // Declared before both keys because their constructors write into it. The keys share the folder
  // and are kept apart by name.
  TempFolder folder;
  SigningKey ours{folder.path(), "ours"};
  SigningKey other{folder.path(), "other"};
  std::string good, byOther, alteredComment, alteredGlobal, badLine, threeLines;
  std::map<std::string, std::string> releases;  // version -> our signature of that release
  MinisignPublicKey key;

  // Our signature of the release `version`, made once.
  const std::string& release(const std::string& version) {
    // The reference stays valid while further versions are added, since a std::map does not move
    // its elements on insertion.
    std::string& signature = releases[version];
    if (signature.empty()) signature = ours.release_signature(version);
    return signature;
  }

  Keys() {
    good = release("1.2.0");
    // Same content and same version as good, but a different key, so the key is the one thing that
    // can be refused.
    byOther = other.release_signature("1.2.0");
    const std::string file = ours.signature_file("package", "timestamp:1 file:orv.deb version:1.2.0");
    std::string text = file;
    // The replacement has the same length and the comment stays well formed, version field
    // included. The last line of the file signs the trusted comment, so this change has to surface
    // when that signature is verified.
    text.replace(text.find("timestamp:1"), 11, "timestamp:2");
    alteredComment = encode_base64(text);
    text = file;
    // The text ends with a line break, so the search starts one character before it and finds the
    // break that ends the line above; + 1 steps to the first character of the last line.
    const std::size_t global = text.rfind('\n', text.size() - 2) + 1;  // the last line
    // Swapping one base64 letter for another, A to B or anything else to A, is certain to change
    // the line and still leaves it decodable. The fault must then come from verification and not
    // from decoding.
    text[global + 5] = text[global + 5] == 'A' ? 'B' : 'A';
    alteredGlobal = encode_base64(text);
    text = file;
    // Overwrites the start of the second line with characters outside the base64 alphabet. The
    // file as a whole is encoded again afterwards, so the outer decoding succeeds and the inner
    // one fails.
    text.replace(text.find('\n') + 1, 4, "!!!!");
    badLine = encode_base64(text);
    // Cuts at the start of the last line, found as above, and so keeps the first three lines with
    // their line breaks.
    threeLines = encode_base64(file.substr(0, file.rfind('\n', file.size() - 2) + 1));
    key = read_minisign_public_key(ours.public_key()).value();
  }
};

Keys& keys() {
  // Built on the first call and never destroyed, so references to its texts hold for all the tests
  // in the process.
  static auto* made = new Keys();
  return *made;
}

json entry(const std::string& signature, const std::string& url = "https://orv.example/orv-1.2.0.deb") {
  return {{"url", url}, {"signature", signature}};
}

// Takes the platforms value as it is, so cases can pass an empty object or even an array to test
// the shape checks.
json with_platforms(const std::string& version, json platforms) {
  return {
      {"version", version}, {"notes", "Faster sync"}, {"pub_date", "2026-12-01T10:00:00Z"}, {"platforms", platforms}};
}

// Tells a missing tool apart from a fault in the reader, which would otherwise both show up as
// failing cases in the table.
TEST(UpdateManifest, KeysAndSignaturesWereMade) {
  ASSERT_TRUE(keys().ours.ok() && keys().other.ok()) << "minisign must be installed";
  ASSERT_FALSE(keys().good.empty());
}

TEST(UpdateManifest, CaseTable) {
  Keys& k = keys();
  // Signs for exactly the version the manifest names, even a malformed one such as v1.2.0. The
  // signed and the shown version then agree, and the verdict depends on the version text itself.
  const auto ours = [&](const std::string& version) {
    return with_platforms(version, {{"linux-x86_64", entry(k.release(version))}});
  };
  // An old release's signature beside a newer version (and its notes); signatures that name no
  // version, two versions, or the version only as part of another field.
  const auto signedAs = [&](const std::string& version, const std::string& comment) {
    return with_platforms(version, {{"linux-x86_64", entry(k.ours.signature("package", comment))}}).dump();
  };
  // The short form of a manifest, with url and signature beside the version and no platforms
  // object.
  json topLevel = {{"version", "1.2.0"}, {"url", "https://orv.example/a.deb"}, {"signature", k.good}};
  json fallback = topLevel;
  // The entry for another platform carries the other key's signature. Getting "newer" therefore
  // shows that the top-level entry was used and that the foreign one did not count.
  fallback["platforms"] = {{"darwin-aarch64", entry(k.byOther)}};
  json notesNull = ours("1.2.0");
  // A null for notes is accepted like an absent field, while a number in the same place is a
  // fault.
  notesNull["notes"] = nullptr;
  json notesNumber = ours("1.2.0");
  notesNumber["notes"] = 3;
  json dateNumber = ours("1.2.0");
  dateNumber["pub_date"] = 20261201;
  json noVersion = ours("1.2.0");
  noVersion.erase("version");
  json numberVersion = ours("1.2.0");
  numberVersion["version"] = 2;

  struct Case {
    std::string name;
    std::string body;
    std::string expect;  // "newer", "none" or a piece of the fault text
  };
  // A fault outranks "nothing newer": version 0.1.0 without a linux-x86_64 entry, and version
  // 1.0.0 signed by another key, both have to be refused although neither is newer than 1.0.0. The
  // signed version must match the shown one as text, build part included, so a signature for 1.2.0
  // does not cover 1.2.0+x even though the two rank equal.
  const Case cases[] = {
      // Versions against the running 1.0.0.
      {"newer minor", ours("1.2.0").dump(), "newer"},
      {"newer patch pre-release", ours("1.0.1-alpha.1").dump(), "newer"},
      {"newer with build", ours("1.0.1+linux").dump(), "newer"},
      {"equal", ours("1.0.0").dump(), "none"},
      {"equal but for build", ours("1.0.0+20261201").dump(), "none"},
      {"pre-release of the running one", ours("1.0.0-rc.9").dump(), "none"},
      {"older", ours("0.9.12").dump(), "none"},
      {"v prefix", ours("v1.2.0").dump(), "\"v1.2.0\" is not a semantic version"},
      {"leading zero", ours("1.02.0").dump(), "\"1.02.0\" is not a semantic version"},
      {"two parts", ours("1.2").dump(), "is not a semantic version"},
      {"no version", noVersion.dump(), "update manifest has no version text"},
      {"version not text", numberVersion.dump(), "update manifest has no version text"},
      // Manifest shapes.
      {"top-level entry", topLevel.dump(), "newer"},
      {"other platforms only, top-level entry", fallback.dump(), "newer"},
      {"notes null", notesNull.dump(), "newer"},
      {"notes not text", notesNumber.dump(), "field \"notes\" is not a text"},
      {"pub_date not text", dateNumber.dump(), "field \"pub_date\" is not a text"},
      {"not JSON", "{\"version\": \"1.2.0\",", "update manifest is not valid JSON"},
      {"empty body", "", "update manifest is not valid JSON"},
      {"array", "[1,2]", "update manifest is not a JSON object"},
      {"platforms not object", with_platforms("1.2.0", json::array()).dump(), "field \"platforms\" is not an object"},
      {"entry not object", with_platforms("1.2.0", {{"linux-x86_64", "https://x"}}).dump(), "is not an object"},
      // The platform entry.
      {"missing platform", with_platforms("1.2.0", {{"windows-x86_64", entry(k.good)}}).dump(),
       "update manifest has no entry for linux-x86_64"},
      {"missing platform, older version", with_platforms("0.1.0", json::object()).dump(), "no entry for linux-x86_64"},
      {"no url", with_platforms("1.2.0", {{"linux-x86_64", {{"signature", k.good}}}}).dump(), "has no url"},
      {"no signature", with_platforms("1.2.0", {{"linux-x86_64", {{"url", "https://orv.example/a"}}}}).dump(),
       "has no signature"},
      {"http url", with_platforms("1.2.0", {{"linux-x86_64", entry(k.good, "http://orv.example/a.deb")}}).dump(),
       "url for linux-x86_64 is not an https address"},
      {"upper-case scheme", with_platforms("1.2.0", {{"linux-x86_64", entry(k.good, "HTTPS://orv.example/a")}}).dump(),
       "is not an https address"},
      {"no host", with_platforms("1.2.0", {{"linux-x86_64", entry(k.good, "https:///a.deb")}}).dump(),
       "is not an https address"},
      {"file url", with_platforms("1.2.0", {{"linux-x86_64", entry(k.good, "file:///etc/passwd")}}).dump(),
       "is not an https address"},
      // Signatures.
      {"another key", with_platforms("1.2.0", {{"linux-x86_64", entry(k.byOther)}}).dump(),
       "update signature was made by another key"},
      {"another key, equal version", with_platforms("1.0.0", {{"linux-x86_64", entry(k.byOther)}}).dump(),
       "made by another key"},
      {"altered trusted comment", with_platforms("1.2.0", {{"linux-x86_64", entry(k.alteredComment)}}).dump(),
       "update signature does not verify"},
      {"altered global signature", with_platforms("1.2.0", {{"linux-x86_64", entry(k.alteredGlobal)}}).dump(),
       "update signature does not verify"},
      {"bad base64", with_platforms("1.2.0", {{"linux-x86_64", entry("not*base64")}}).dump(),
       "update signature is not valid base64"},
      {"bad base64 inside", with_platforms("1.2.0", {{"linux-x86_64", entry(k.badLine)}}).dump(),
       "update signature line is not valid base64"},
      {"three lines", with_platforms("1.2.0", {{"linux-x86_64", entry(k.threeLines)}}).dump(),
       "update signature is not a minisign signature file"},
      // What is signed binds what is shown.
      {"old release signature, newer version", with_platforms("9.0.0", {{"linux-x86_64", entry(k.good)}}).dump(),
       "update signature does not verify: it was made for version 1.2.0, not 9.0.0"},
      {"old release signature, older version", with_platforms("0.9.0", {{"linux-x86_64", entry(k.good)}}).dump(),
       "it was made for version 1.2.0, not 0.9.0"},
      {"build metadata differs", with_platforms("1.2.0+x", {{"linux-x86_64", entry(k.good)}}).dump(),
       "made for version 1.2.0, not 1.2.0+x"},
      {"no version signed", signedAs("1.2.0", "timestamp:1 file:orv.deb"), "its trusted comment names no version"},
      {"two versions signed", signedAs("1.2.0", "version:1.2.0 version:9.0.0"), "names two versions"},
      {"version inside another field", signedAs("1.2.0", "file:version:1.2.0"), "names no version"},
      {"version field, tab separated", signedAs("1.2.0", "timestamp:1\tversion:1.2.0"), "newer"},
      {"public key as signature", with_platforms("1.2.0", {{"linux-x86_64", entry(k.ours.public_key())}}).dump(),
       "not a minisign signature file"},
  };
  for (const Case& c : cases) {
    // The running version, the key and the platform are the same for the whole table; only the
    // body changes.
    const auto result = read_update_manifest(c.body, "1.0.0", k.key, "linux-x86_64");
    if (c.expect == "newer" || c.expect == "none") {
      // A good result holds an optional: filled for "newer", empty for "none". A fault lands in
      // the other branch, so it cannot pass for "none".
      if (result.ok()) EXPECT_EQ(result.value().has_value(), c.expect == "newer") << c.name;
      else ADD_FAILURE() << c.name << ": " << result.error();
    } else if (result.ok()) {
      ADD_FAILURE() << c.name << ": accepted";
    } else {
      EXPECT_NE(result.error().find(c.expect), std::string::npos) << c.name << ": " << result.error();
    }
  }
}

TEST(UpdateManifest, DescribesTheNewerVersion) {
  // The version has both a pre-release and a build part, so the output shows that neither is cut
  // off on the way.
  const json manifest =
      with_platforms("1.2.0-beta.2+x86", {{"linux-x86_64", entry(keys().release("1.2.0-beta.2+x86"))}});
  const auto result = read_update_manifest(manifest.dump(), "1.0.0", keys().key, "linux-x86_64");
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result.value().has_value());
  UpdateDescription update = *result.value();
  // Given by hand so that the expected text below can contain a known handle.
  update.rid = 7;
  const auto out = to_json(update);
  // Comparing dumped text also fixes the order of the fields, which ordered_json keeps as
  // inserted; a plain json would sort them by name.
  EXPECT_EQ(out.dump(), nlohmann::ordered_json({{"rid", 7},
                                                {"currentVersion", "1.0.0"},
                                                {"version", "1.2.0-beta.2+x86"},
                                                {"date", "2026-12-01T10:00:00Z"},
                                                {"body", "Faster sync"},
                                                {"rawJson", manifest}})
                            .dump());
  // Leaves out notes and pub_date, which must come out as null fields and not go missing or become
  // empty texts.
  json bare = {{"version", "2.0.0"}, {"url", "https://orv.example/a"}, {"signature", keys().release("2.0.0")}};
  const auto plain = read_update_manifest(bare.dump(), "1.0.0", keys().key, "linux-x86_64");
  // ok() has to be asked before value(), and the optional inside must be filled before it is
  // dereferenced below.
  ASSERT_TRUE(plain.ok() && plain.value());
  EXPECT_TRUE(to_json(*plain.value())["date"].is_null());
  EXPECT_TRUE(to_json(*plain.value())["body"].is_null());
}

TEST(MinisignKey, ReadsTheKeyFileAndRefusesOthers) {
  const auto key = read_minisign_public_key(keys().ours.public_key());
  ASSERT_TRUE(key.ok()) << key.error();
  // The key id as the tool prints it in the key file's comment line.
  auto file = decode_base64(keys().ours.public_key()).value();
  // The decoded bytes are the whole key file with its comment line, so the id the tool printed
  // there can be compared with the one read from the key itself.
  const std::string text(file.begin(), file.end());
  EXPECT_NE(text.find(key_id_text(key.value().keyId)), std::string::npos) << text;
  // The tool drops leading zeros; an id starting with a zero nibble must read the same way.
  EXPECT_EQ(key_id_text({0x04, 0xA0, 0x8A, 0x1B, 0xFD, 0x03, 0x07, 0x0C}), "C0703FD1B8AA004");
  // Ids are written from the last byte to the first: 04 A0 8A 1B FD 03 07 0C above becomes
  // 0C0703FD1B8AA004, less the leading zero. When all digits are zero, one of them has to stay.
  EXPECT_EQ(key_id_text({}), "0");

  struct Case {
    std::string name, base64, fault;
  };
  // The one-line case drops the comment line and keeps the key line. RWQ= is valid base64 but
  // holds just 2 bytes, so it passes decoding and fails on length. The signature case decodes well
  // too and is refused for its form.
  const Case cases[] = {
      {"bad base64", "%%%", "update public key is not valid base64"},
      {"one line", encode_base64(text.substr(text.find('\n') + 1)), "not a minisign public-key file"},
      {"short key line", encode_base64("untrusted comment: x\nRWQ=\n"), "has 2 bytes, expected 42"},
      {"signature as key", keys().good, "not a minisign public-key file"},
  };
  for (const Case& c : cases) {
    const auto refused = read_minisign_public_key(c.base64);
    if (refused.ok()) ADD_FAILURE() << c.name << ": accepted";
    else EXPECT_NE(refused.error().find(c.fault), std::string::npos) << c.name << ": " << refused.error();
  }
}

}  // namespace
}  // namespace orv::updater
