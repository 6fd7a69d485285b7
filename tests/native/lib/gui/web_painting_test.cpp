// The painting the real executable's web process uses: WebKit's CPU painting where every GL device
// of the machine is a software rasterizer (as under Xvfb without a GPU), WebKit's default elsewhere,
// and whatever the user set when the variable is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_process.h"
#include "lib/shell/gl_devices.h"

namespace orv::testing {
namespace {

using namespace std::chrono_literals;

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The web process the program started (a child named WebKitWebProcess), if it runs yet.
std::optional<pid_t> web_process_of(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_whole(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
    // After ") ": the state, then the parent's id.
    if (std::atoi(stat.c_str() + close + 4) == parent) return std::stoi(id);
  }
  return std::nullopt;
}

// The value of `name` in a process's environment; none when it is unset.
std::optional<std::string> environment_value(pid_t pid, const std::string& name) {
  const std::string all = read_whole("/proc/" + std::to_string(pid) + "/environ");
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find('\0', at), all.size());
    const std::string entry = all.substr(at, end - at);
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::string name = read_whole(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

bool has_thread(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(WebPainting, TheWebProcessPaintsOnTheCpuWhereEveryGlDeviceIsSoftware) {
  const bool softwareOnly = wants_cpu_painting(shell::list_gl_devices(), nullptr);
  const auto folder = std::filesystem::temp_directory_path() / ("orv-painting-" + std::to_string(getpid()));
  unsetenv(kCpuPaintingVariable);  // the program's own choice is under test, not this run's setting
  for (const char* given : {static_cast<const char*>(nullptr), "0"}) {
    SCOPED_TRACE(given ? given : "unset");
    std::map<std::string, std::string> env = {{"XDG_DATA_HOME", (folder / "data").string()},
                                              {"XDG_CONFIG_HOME", (folder / "config").string()},
                                              {"XDG_CACHE_HOME", (folder / "cache").string()},
                                              {"ORV_TEST_HOOKS", "1"},
                                              {"NO_AT_BRIDGE", "1"}};
    if (given) env[kCpuPaintingVariable] = given;
    AppProcess app({}, env);
    ASSERT_TRUE(app.wait_for("mapped main")) << app.errors();
    // Skia's painting threads start once the page is painted.
    std::optional<pid_t> web;
    std::vector<std::string> threads;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (!web) web = web_process_of(app.pid());
      if (web) threads = thread_names(*web);
      if (has_thread(threads, "SkiaCPUWorker") || has_thread(threads, "SkiaGPUWorker")) break;
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(web) << app.errors();
    const std::optional<std::string> setting = environment_value(*web, kCpuPaintingVariable);
    if (given) {
      EXPECT_EQ(setting, given);
    } else if (softwareOnly) {
      EXPECT_EQ(setting, "1");
      EXPECT_TRUE(has_thread(threads, "SkiaCPUWorker"));
      EXPECT_FALSE(has_thread(threads, "SkiaGPUWorker"));
    } else {
      EXPECT_EQ(setting, std::nullopt);
    }
  }
  EXPECT_EQ(remove_program_folder(folder), "");
}

}  // namespace
}  // namespace orv::testing
