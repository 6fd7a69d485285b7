/*
 * Checks the command table as a whole: lookup by name, uniqueness of names, and which thread kind
 * the rows ask for.
 */
#include "lib/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orv {
namespace {

// Comparing addresses proves that lookup returns this very row, so a duplicate name would fail
// here as well as in the final count.
TEST(CommandNames, EveryNameIsFoundAsItself) {
  std::set<std::string_view> names;
  for (const CommandRow& row : command_table()) {
    names.insert(row.name);
    ASSERT_EQ(find_command(row.name), &row) << row.name;
    EXPECT_GE(row.name.size(), 10u);
    EXPECT_LE(row.name.size(), 25u);
  }
  EXPECT_EQ(names.size(), command_table().size());
}

TEST(CommandNames, NearMissesAreUnknown) {
  for (const char* name : {"Audio_stop", "audio_sto", "audio_stop ", " audio_stop", "AUDIO_STOP", "",
                           "plugin:event|listen", "keyring_gets", "show_main_windoW"}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
  // The explicit length of 11 keeps the trailing zero byte after the ten letters, which must not
  // match.
  EXPECT_EQ(find_command(std::string_view("audio_stop\0", 11)), nullptr);
}

// The sets are exact, so a command moved to or from these threads must be changed here too.
TEST(CommandNames, TheBlockingCommandsRunOnWorkersAndTheKeyringInOrder) {
  std::set<std::string_view> async, serial;
  for (const CommandRow& row : command_table()) {
    if (row.thread == CommandThread::worker) async.insert(row.name);
    if (row.thread == CommandThread::serial) serial.insert(row.name);
  }
  EXPECT_EQ(async, (std::set<std::string_view>{"capture_screenshot", "issue_local_daruva_ticket", "save_artifact_file",
                                               "plugin:updater|check", "keyring_unlock", "list_folder_files"}));
  EXPECT_EQ(serial,
            (std::set<std::string_view>{"keyring_delete", "keyring_get", "keyring_key_on_disk", "keyring_set"}));
}

}  // namespace
}  // namespace orv
