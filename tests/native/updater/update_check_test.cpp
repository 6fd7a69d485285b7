/*
 * Runs whole update checks against a local HTTPS server, from fetching the manifest to the answer
 * or the fault text. The fixture offers manifests signed with a key made for the test, and sources
 * that point at the server and trust its certificate. A test first registers answers by path, then
 * checks a source for one of those paths. Newer, equal and older versions, redirect chains, and
 * refusals over address, size, status, time, certificate and key are covered.
 */
#include "updater/update_check.h"

#include <gtest/gtest.h>

#include <map>

#include "signing_key.h"
#include "support/temp_folder.h"
#include "tls_server.h"

namespace orv::updater {
namespace {

using nlohmann::json;
using orv::testing::HttpAnswer;
using orv::testing::SigningKey;
using orv::testing::TempFolder;
using orv::testing::TlsServer;

// Member order matters: the folder comes first because the server and the key write their files
// into it. Destruction runs in reverse, so the server has stopped before the folder is removed.
class UpdateCheck : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a missing tool is reported as that
  // and not as a failed update check.
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << "the openssl tool must be installed";
    ASSERT_TRUE(key.ok()) << "the minisign tool must be installed";
  }

  // A manifest of `version`, signed for that version (each signature made once).
  std::string manifest(const std::string& version) {
    // operator[] adds an empty text for an unseen version, which marks the signature as still to
    // be made. Later calls reuse it, so manifest() gives the same text again for the same version.
    std::string& signature = signatures[version];
    if (signature.empty()) signature = key.release_signature(version);
    return json{{"version", version},
                {"notes", "Faster sync"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", {{"linux-x86_64", {{"url", "https://orv.example/orv.deb"}, {"signature", signature}}}}}}
        .dump();
  }

  // A check of `path` on the test server, trusting its certificate.
  UpdateSource source(const std::string& path) const {
    UpdateSource s;
    s.endpoint = server.url(path);
    s.publicKey = key.public_key();
    s.caFile = server.ca_file().string();
    // The running version in these tests: 1.4.0 counts as newer, 1.0.0 as equal and 0.9.0 as
    // older.
    s.currentVersion = "1.0.0";
    return s;
  }

  static Result<nlohmann::ordered_json> check(UpdateSource s) { return UpdateChecker(std::move(s)).check(); }

  TempFolder folder;
  TlsServer server{folder.path()};
  SigningKey key{folder.path(), "ours"};
  std::map<std::string, std::string> signatures;
};

TEST_F(UpdateCheck, AnswersNewerEqualAndOlder) {
  server.answer("/newer.json", {.body = manifest("1.4.0")});
  server.answer("/equal.json", {.body = manifest("1.0.0")});
  server.answer("/older.json", {.body = manifest("0.9.0")});
  // One checker serves both checks here, unlike the helper check(), which makes a new one per
  // call; the comparison of the two rid values below needs that.
  UpdateChecker checker(source("/newer.json"));
  const auto first = checker.check();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value()["version"], "1.4.0");
  EXPECT_EQ(first.value()["currentVersion"], "1.0.0");
  EXPECT_EQ(first.value()["body"], "Faster sync");
  EXPECT_EQ(first.value()["rawJson"], nlohmann::ordered_json::parse(manifest("1.4.0")));
  const auto second = checker.check();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(second.value()["rid"], first.value()["rid"]);  // each answer its own handle

  // No update is a success with a null value, not a fault.
  for (const char* path : {"/equal.json", "/older.json"}) {
    const auto answer = check(source(path));
    if (answer.ok()) EXPECT_TRUE(answer.value().is_null()) << path;
    else ADD_FAILURE() << path << ": " << answer.error();
  }
}

TEST_F(UpdateCheck, FollowsHttpsRedirectsUpToThree) {
  server.answer("/latest.json", {.body = manifest("2.0.0")});
  // From /r3 the way leads over /r2 and /r1 to /latest.json, which is three redirects and just
  // allowed; /r4 adds a fourth. /r1 answers with a full address and the others with a bare path,
  // so both forms of Location have to work.
  server.answer("/r1", {.status = 302, .headers = {"Location: " + server.url("/latest.json")}});
  server.answer("/r2", {.status = 302, .headers = {"Location: /r1"}});
  server.answer("/r3", {.status = 302, .headers = {"Location: /r2"}});
  server.answer("/r4", {.status = 302, .headers = {"Location: /r3"}});
  const auto three = check(source("/r3"));
  ASSERT_TRUE(three.ok()) << three.error();
  EXPECT_EQ(three.value()["version"], "2.0.0");
  const auto four = check(source("/r4"));
  ASSERT_FALSE(four.ok());
  EXPECT_NE(four.error().find("update manifest request failed: Maximum (3) redirects followed"), std::string::npos)
      << four.error();
}

TEST_F(UpdateCheck, RefusesWhatIsNotAnHttpsAnswerWithinTheLimits) {
  server.answer("/to-http", {.status = 302, .headers = {"Location: http://127.0.0.1:1/latest.json"}});
  // 300 * 1024 is 307200 bytes, above the limit of 262144. Leading spaces are legal in JSON and
  // the manifest after them is properly signed, so size is the one reason to refuse it.
  server.answer("/huge", {.body = std::string(300 * 1024, ' ') + manifest("2.0.0")});
  // Without a Content-Length the excess cannot be known from the headers and has to be noticed
  // while the body arrives.
  server.answer("/huge-undeclared", {.body = std::string(300 * 1024, ' ') + manifest("2.0.0"), .declareLength = false});
  server.answer("/missing-status", {.status = 404, .body = "no such file"});
  server.answer("/broken", {.body = "<html>maintenance</html>"});
  server.answer("/stall", {.stall = true});

  struct Case {
    std::string name;
    UpdateSource source;
    std::string fault;
  };
  UpdateSource plain = source("/latest.json");
  // Replaces the five letters of "https", so the address keeps the same host, port and path and
  // differs in its scheme alone.
  plain.endpoint.replace(0, 5, "http");
  UpdateSource untrusted = source("/latest.json");
  untrusted.caFile.clear();  // the system's trusted certificates do not know the test server's
  UpdateSource stall = source("/stall");
  // The server would hold the connection until it stops, so the client's own limit has to end this
  // case; 1.5 seconds keeps the test short.
  stall.limits.totalTimeout = std::chrono::milliseconds(1500);
  UpdateSource none = source("/latest.json");
  none.endpoint.clear();
  UpdateSource badKey = source("/latest.json");
  badKey.publicKey = "not a key";
  const Case cases[] = {
      {"plain http endpoint", plain, "update manifest request refused: not an https address"},
      {"redirect to http", source("/to-http"), "update manifest request refused: a redirect leads away from https"},
      {"oversized body", source("/huge"), "larger than 262144 bytes"},
      {"oversized body without a length", source("/huge-undeclared"), "larger than 262144 bytes"},
      {"unsuccessful status", source("/missing-status"), "the server answered status 404"},
      {"not a manifest", source("/broken"), "update manifest is not valid JSON"},
      {"stalling server", stall, "update manifest request failed: Operation timed out"},
      {"untrusted certificate", untrusted, "update manifest request failed: SSL certificate problem"},
      {"no endpoint", none, "no update endpoint is configured"},
      {"unreadable key", badKey, "update public key is not valid base64"},
  };
  // Faults are matched as a part of the message, so the wording around them may vary. ADD_FAILURE
  // lets the remaining cases run after one goes wrong.
  for (const Case& c : cases) {
    const auto answer = check(c.source);
    if (answer.ok()) ADD_FAILURE() << c.name << ": answered " << answer.value().dump();
    else EXPECT_NE(answer.error().find(c.fault), std::string::npos) << c.name << ": " << answer.error();
  }
  // The refused cases never reached the manifest: the plain address and the unreadable key stop
  // before fetching, the untrusted certificate in the handshake.
  for (const std::string& path : server.requests()) EXPECT_NE(path, "/latest.json");
}

}  // namespace
}  // namespace orv::updater
