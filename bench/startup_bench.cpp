// Start-up of lusearch: `lusearch --version` beside `curl --version` in the same run, the
// two alternated. lusearch links no part kernel (the part reader program alone does), so its
// start-up stays within twice that of curl.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "process/ChildProcess.h"

namespace {

typedef std::chrono::steady_clock Clock;
constexpr double kRatioTarget = 2.0;

// Runs `program --version` with standard output discarded; true when it exits with 0.
bool RunVersion(const std::string& program) {
  standalone_host::ChildProcess::Options options;
  options.program = program;
  options.arguments = {"--version"};
  options.streams = {standalone_host::ChildProcess::Stream::Inherit(), standalone_host::ChildProcess::Stream::Null(),
                     standalone_host::ChildProcess::Stream::Null()};
  standalone_host::ChildProcess child;
  std::string reason;
  standalone_host::ChildProcess::Ending ending;
  return child.Start(options, reason) &&
         child.Wait(standalone_host::ChildProcess::Clock::now() + std::chrono::minutes(1), ending) && ending.exited &&
         ending.exitStatus == 0;
}

void BM_LusearchVersion(benchmark::State& state) {
  const std::string lusearch = LUSEARCH_PATH, curl = "/usr/bin/curl";
  double own = 0, anchor = 0;
  bool ok = RunVersion(lusearch) && RunVersion(curl);  // warm the page cache for both
  bool ownFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool runOwn = (side == 0) == ownFirst;
      const auto t0 = Clock::now();
      ok = RunVersion(runOwn ? lusearch : curl) && ok;
      (runOwn ? own : anchor) += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    ownFirst = !ownFirst;
  }
  if (!ok) state.SkipWithError("lusearch --version or curl --version failed");
  const double ratio = anchor > 0 ? own / anchor : 0;
  state.counters["lusearch_ms"] = benchmark::Counter(own * 1e3 / state.iterations());
  state.counters["curl_ms"] = benchmark::Counter(anchor * 1e3 / state.iterations());
  state.counters["ratio"] = ratio;
  state.counters["ratio_target"] = kRatioTarget;
  state.counters["target_met"] = ratio <= kRatioTarget ? 1 : 0;
  state.SetLabel(ratio <= kRatioTarget ? "target met (ratio <= 2)" : "target MISSED (ratio > 2)");
}
BENCHMARK(BM_LusearchVersion)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
