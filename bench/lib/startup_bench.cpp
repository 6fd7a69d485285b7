// Cold start of the real executable to the main page's first "listening" signal, and the idle
// memory of the host with its web processes (both windows loaded). Needs a display and a session
// bus: run it as tests/with-session.sh build/bench/startup_bench.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app_process.h"

namespace {

using namespace std::chrono_literals;
using orv::testing::AppProcess;

// Signals "listening" at the page's load event, in case the interface has not subscribed by then.
constexpr const char* kListenAtLoad = R"js(
window.addEventListener("load", () => window.webkit.messageHandlers.orv.postMessage({cmd: "__orv_listen", args: {}}));
)js";

// Takes the number after a line's leading key: stol skips the blanks and stops at the unit, so
// "Pss:  1234 kB" gives 1234. A missing line or unreadable file gives 0, so a process that ended
// meanwhile adds nothing.
long field_kib(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold blanks or ")", so the fields are
  // counted from the last one: "42 (a) b) S 7" gives parent 7.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// The process and every descendant.
std::set<int> process_tree(int root) {
  std::map<int, int> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") == std::string::npos)
      parents[std::stoi(name)] = parent_of(std::stoi(name));
  }
  std::set<int> tree{root};
  // Passes go in pid order, so a child numbered below its parent is missed at first. With root
  // 100, 300 under 100 and 200 under 300, the first pass adds 300, the second 200, and the third
  // adds nothing and ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parents)
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
  }
  return tree;
}

void ColdStartToListening(benchmark::State& state) {
  const auto base = std::filesystem::temp_directory_path() / ("orv-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(base);
  std::ofstream(base / "listen.js") << kListenAtLoad;
  double pssMib = 0, rssMib = 0;
  int runs = 0;
  for (auto _ : state) {
    // Fresh data, configuration and cache folders per run, so a start does not find what an
    // earlier one stored.
    const auto run = base / std::to_string(runs);
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (run / "data").string()},
                                                 {"XDG_CONFIG_HOME", (run / "config").string()},
                                                 {"XDG_CACHE_HOME", (run / "cache").string()},
                                                 {"ORV_TEST_HOOKS", "1"},
                                                 {"ORV_TEST_SCRIPT", (base / "listen.js").string()}};
    // Taken before the process is created, so launching it counts too.
    const auto start = std::chrono::steady_clock::now();
    AppProcess app({}, env);
    if (!app.wait_for("listening main", 60s)) {
      state.SkipWithError("the main page never signalled that it listens");
      break;
    }
    // Reported here by hand, so the idle wait and the memory reading below stay out of the time.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    app.wait_for("listening quick-launcher", 10s);
    app.drain(3s);  // idle
    long pss = 0, rss = 0;
    for (int pid : process_tree(app.pid())) {
      // Pss splits a shared page among its users, so the sum counts it once; VmRSS counts it in
      // full for each process, so that sum comes out higher.
      pss += field_kib("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
      rss += field_kib("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
    }
    pssMib += pss / 1024.0;
    rssMib += rss / 1024.0;
    ++runs;
  }
  // Means over completed runs; a failed first run leaves none to divide by.
  if (runs > 0) {
    state.counters["idle_pss_MiB"] = pssMib / runs;
    state.counters["idle_rss_sum_MiB"] = rssMib / runs;
  }
  std::filesystem::remove_all(base);
}

BENCHMARK(ColdStartToListening)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
