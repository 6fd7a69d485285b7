#include "lib/command_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orv {
namespace {

TEST(CommandNames, EveryNameIsFoundAsItself) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const auto id = static_cast<CommandId>(i);
    const std::string_view name = command_name(id);
    names.insert(name);
    ASSERT_EQ(find_command(name), id) << name;
    EXPECT_GE(name.size(), 10u);
    EXPECT_LE(name.size(), 25u);
  }
  EXPECT_EQ(names.size(), kCommandCount);
}

TEST(CommandNames, NearMissesAreUnknown) {
  for (const char* name : {"Audio_stop", "audio_sto", "audio_stop ", " audio_stop", "AUDIO_STOP", "", "plugin:event|listen",
                           "keyring_gets", "show_main_windoW"}) {
    EXPECT_FALSE(find_command(name).has_value()) << name;
  }
  EXPECT_FALSE(find_command(std::string_view("audio_stop\0", 11)).has_value());
}

TEST(CommandNames, ExactlyThreeRunOnWorkers) {
  std::set<std::string_view> async;
  for (std::size_t i = 0; i < kCommandCount; ++i)
    if (is_async_command(static_cast<CommandId>(i))) async.insert(command_name(static_cast<CommandId>(i)));
  EXPECT_EQ(async, (std::set<std::string_view>{"capture_screenshot", "issue_local_daruva_ticket", "save_artifact_file"}));
}

}  // namespace
}  // namespace orv
