/*
 * Checks read_engine_config with two tables: forms that yield an EngineConfig, and forms refused
 * with an exact message. A config is either an object with named fields or an array that gives
 * mode, muted and referenceDelayMs by position. Fields left out take their defaults in both forms.
 */
#include "audio_bridge/engine_config_reader.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using audio::AudioMode;
using audio::EngineConfig;
using nlohmann::json;

// Each refusal starts with this text, so the table below holds only the reason that follows it.
const std::string kPrefix = "invalid args `config` for command `audio_start`: ";

TEST(EngineConfigReader, AcceptedForms) {
  struct Case {
    // No value means the argument was absent, which differs from a JSON null; both must give the
    // defaults.
    std::optional<json> config;
    EngineConfig expected;
  };
  const EngineConfig defaults{};
  const EngineConfig ptt{AudioMode::push_to_talk, false, 0};
  // An array may stop early: a lone push-to-talk leaves muted false and the delay 0. The delay is
  // not capped while reading, so 4294967295, the largest 32-bit unsigned value, passes unchanged.
  const std::vector<Case> cases = {
      {std::nullopt, defaults},
      {json(nullptr), defaults},
      {json::object(), defaults},
      {json::array(), defaults},
      {json::parse(R"({"mode":{"push-to-talk":null}})"), ptt},
      {json::parse(R"(["push-to-talk"])"), ptt},
      {json::parse(R"({"mode":"hands-free","muted":true,"other":[1,{"x":null}]})"), {AudioMode::hands_free, true, 0}},
      {json::parse(R"(["hands-free",false,40])"), {AudioMode::hands_free, false, 40}},
      {json::parse(R"({"referenceDelayMs":2000})"), {AudioMode::hands_free, false, 2000}},
      {json::parse(R"({"referenceDelayMs":4294967295})"), {AudioMode::hands_free, false, 4294967295u}},
      {json::parse(R"({"muted":false,"referenceDelayMs":0,"mode":"push-to-talk"})"), ptt},
  };
  for (const auto& c : cases) {
    auto read = read_engine_config(c.config);
    ASSERT_TRUE(read) << (c.config ? c.config->dump() : "none") << ": " << read.error();
    EXPECT_EQ(read.value(), c.expected) << (c.config ? c.config->dump() : "none");
  }
}

TEST(EngineConfigReader, RejectedForms) {
  // The wording depends on the kind of mistake. For the delay, -1 and 4294967296 are integers out
  // of range and give an invalid value, while 1.5 is an invalid type. A field that is present must
  // not be null, and a mode object needs exactly one key, a known variant, with null as its value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(1)", "invalid type: integer `1`, expected struct EngineConfig"},
      {R"("hands-free")", "invalid type: string \"hands-free\", expected struct EngineConfig"},
      {R"(true)", "invalid type: boolean `true`, expected struct EngineConfig"},
      {R"({"mode":"Push-To-Talk"})", "unknown variant `Push-To-Talk`, expected `hands-free` or `push-to-talk`"},
      {R"({"mode":{"push-to-talk":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"mode":{"walkie":null}})", "unknown variant `walkie`, expected `hands-free` or `push-to-talk`"},
      {R"({"mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"mode":{"hands-free":null,"push-to-talk":null}})", "invalid value: map, expected map with a single key"},
      {R"({"mode":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"mode":["push-to-talk"]})", "invalid type: sequence, expected string or map"},
      {R"({"mode":null})", "invalid type: null, expected string or map"},
      {R"([null])", "invalid type: null, expected string or map"},
      {R"({"muted":null})", "invalid type: null, expected a boolean"},
      {R"({"muted":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"referenceDelayMs":null})", "invalid type: null, expected u32"},
      {R"({"referenceDelayMs":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"referenceDelayMs":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"referenceDelayMs":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"referenceDelayMs":"40"})", "invalid type: string \"40\", expected u32"},
      {R"(["hands-free",false,40,0])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& [text, reason] : cases) {
    // The cases are kept as text and parsed here, so a failure can print the form as it was
    // written.
    auto read = read_engine_config(json::parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), kPrefix + reason) << text;
  }
}

}  // namespace
}  // namespace orv
