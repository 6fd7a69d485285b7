/*
 * Checks how the data and config folders are chosen from the environment and how folder creation
 * reports failure, using a made-up environment and a real temporary folder.
 */
#include "lib/app_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

namespace orv {
namespace {

// The closure owns the map, so returned pointers last as long as the lookup does. An unset name
// gives null, while one set to nothing gives "".
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    const auto found = vars.find(name);
    return found == vars.end() ? nullptr : found->second.c_str();
  };
}

TEST(AppPaths, XdgFoldersWinOverHome) {
  const auto env = env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x/data"}, {"XDG_CONFIG_HOME", "/x/conf"}});
  EXPECT_EQ(app_data_folder("com.tavimor.desktop", env).value(), "/x/data/com.tavimor.desktop");
  EXPECT_EQ(app_config_folder("com.tavimor.desktop", env).value(), "/x/conf/com.tavimor.desktop");
}

TEST(AppPaths, RelativeOrEmptyXdgFallsBackToHome) {
  const auto env = env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", ""}});
  EXPECT_EQ(app_data_folder("id", env).value(), "/home/u/.local/share/id");
  EXPECT_EQ(app_config_folder("id", env).value(), "/home/u/.config/id");
}

TEST(AppPaths, CreateFolderMakesParentsAndReportsOsErrors) {
  const auto base = std::filesystem::temp_directory_path() / ("orv-paths-" + std::to_string(::getpid()));
  ASSERT_TRUE(create_folder(base / "a" / "b").ok());
  EXPECT_TRUE(std::filesystem::is_directory(base / "a" / "b"));
  { std::ofstream(base / "file") << "x"; }
  // A regular file stands where a parent folder is needed, which Linux reports as ENOTDIR, 20.
  const auto blocked = create_folder(base / "file" / "sub");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find(" (os error 20)"), std::string::npos) << blocked.error();
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace orv
