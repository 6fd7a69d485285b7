/*
 * Checks the built-in configuration in its two forms, the record from make_builtin_config() and
 * the text from builtin_config_json(), by comparing them field by field. Further tests pin the
 * window lookup and the package identity, and decode the updater's public key down to its raw
 * bytes.
 */
#include "context/config/builtin_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/base64.h"

namespace orv::context {
namespace {

using nlohmann::json;

// The record and the JSON text are two forms of one configuration: they must not drift apart.
TEST(BuiltinConfig, JsonTextAgreesWithTheRecord) {
  const auto config = make_builtin_config();
  const auto text = json::parse(builtin_config_json());
  EXPECT_EQ(text["identifier"], config.identifier);
  EXPECT_EQ(text["productName"], config.productName);
  EXPECT_EQ(text["version"], config.version);
  EXPECT_EQ(text["app"]["security"]["csp"], config.csp);
  EXPECT_EQ(text["plugins"]["deep-link"]["desktop"]["schemes"], json(config.plugins.deepLink.schemes));
  EXPECT_EQ(text["plugins"]["updater"]["endpoints"], json(config.plugins.updater.endpoints));
  EXPECT_EQ(text["plugins"]["updater"]["pubkey"], config.plugins.updater.pubkey);
  // Windows are compared by position, so both forms have to list them in the same order.
  ASSERT_EQ(text["app"]["windows"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& w = text["app"]["windows"][i];
    const auto& spec = config.windows[i];
    EXPECT_EQ(w["label"], spec.label);
    EXPECT_EQ(w["title"], spec.title);
    // The JSON may leave url out; the record must then hold index.html.
    EXPECT_EQ(w.value("url", std::string("index.html")), spec.url);
    EXPECT_EQ(w["width"], spec.width);
    EXPECT_EQ(w["height"], spec.height);
    // The minimum sizes are optional in the record, but both built-in windows have to set them:
    // dereferencing an empty optional is undefined.
    EXPECT_EQ(w["minWidth"], *spec.minWidth);
    EXPECT_EQ(w["minHeight"], *spec.minHeight);
    EXPECT_EQ(w["visible"], spec.visible);
    EXPECT_EQ(w["decorations"], spec.decorations);
    EXPECT_EQ(w["resizable"], spec.resizable);
    EXPECT_EQ(w["transparent"], spec.transparent);
    EXPECT_EQ(w["alwaysOnTop"], spec.alwaysOnTop);
    EXPECT_EQ(w["skipTaskbar"], spec.skipTaskbar);
  }
}

TEST(BuiltinConfig, WindowsAndIdentity) {
  const auto config = make_builtin_config();
  EXPECT_EQ(config.identifier, "com.tavimor.desktop");
  // window() returns a pointer that is null for an unknown label, so the two known labels are
  // asserted before they are dereferenced below.
  ASSERT_NE(config.window("main"), nullptr);
  ASSERT_NE(config.window("quick-launcher"), nullptr);
  EXPECT_EQ(config.window("nope"), nullptr);
  EXPECT_EQ(config.windows[0].label, "main");
  EXPECT_FALSE(config.window("quick-launcher")->visible);
  EXPECT_EQ(config.window("quick-launcher")->url, "index.html?window=quick-launcher");
  const auto package = make_package_identity();
  EXPECT_EQ(package.version.major, 1u);
  EXPECT_EQ(package.packageName, "orv-desktop");
}

TEST(BuiltinConfig, UpdateKeyIsAMinisignPublicKeyFile) {
  const auto& pubkey = make_builtin_config().plugins.updater.pubkey;
  EXPECT_EQ(pubkey.size(), 152u);
  // Base64 is applied twice: the outer layer gives a two-line text file, and the second line of
  // that text is base64 again.
  const auto file = decode_base64(pubkey);
  ASSERT_TRUE(file.ok());
  const std::string text(file.value().begin(), file.value().end());
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key "));
  // The key line is 56 characters long because 42 bytes encode without padding to 42 / 3 * 4 = 56.
  // Taking exactly that many leaves out a line break after it.
  const auto keyLine = text.substr(text.find('\n') + 1, 56);
  const auto key = decode_base64(keyLine);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key.value().size(), 42u);  // "Ed", key id, Ed25519 key
  EXPECT_EQ(key.value()[0], 'E');
  EXPECT_EQ(key.value()[1], 'd');
}

}  // namespace
}  // namespace orv::context
