// Serving cost: resolve + decode + page preparation per request, and the executable's size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "context/assets/asset_request.h"
#include "context/config/builtin_config.h"

namespace {

using namespace orv::context;

// Picks the first script in the embedded table, so no script name is fixed here. With no script
// there it falls back to the index page, and BM_ServeBundle then measures the same as
// BM_ServeIndex.
std::string bundle_key() {
  for (const auto& entry : embedded_asset_table().entries)
    if (entry.key.ends_with(".js")) return std::string(entry.key);
  return "/index.html";
}

// Provider and policy are built before the loop, so the timing covers the request alone.
void serve(benchmark::State& state, const std::string& path) {
  const AssetProvider provider(embedded_asset_table());
  const auto csp = make_builtin_config().csp;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto response = resolve_asset_request(provider, csp, path);
    bytes = response.value().bytes.size();
    benchmark::DoNotOptimize(response);
  }
  // The size kept is that of the last response; multiplying it relies on a path giving the same
  // length each time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["decoded_bytes"] = static_cast<double>(bytes);
}

void BM_ServeIndex(benchmark::State& state) { serve(state, "/index.html"); }
void BM_ServeBundle(benchmark::State& state) { serve(state, bundle_key()); }
// Pictures: a workspace icon and the sunset theme's page background.
void BM_ServeIcon(benchmark::State& state) { serve(state, "/assets/icons3d/settings.png"); }
void BM_ServeBackground(benchmark::State& state) { serve(state, "/assets/backgrounds/vice-dark.png"); }

BENCHMARK(BM_ServeIndex);
BENCHMARK(BM_ServeBundle);
BENCHMARK(BM_ServeIcon);
BENCHMARK(BM_ServeBackground);

// Runs during static initialisation, so the size is registered before the benchmarks start; the
// bool just gives the lambda a place to run. An unreadable file yields "unknown" instead of an
// exception.
const bool kSizeReported = [] {
  std::error_code error;
  const auto size = std::filesystem::file_size(ORV_EXECUTABLE, error);
  benchmark::AddCustomContext("executable_bytes", error ? "unknown" : std::to_string(size));
  return true;
}();

}  // namespace
