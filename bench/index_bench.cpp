// The catalogue index's rate: `lusearch index` on a folder of 39 STEP parts of
// the project's part families (the first three members of each of its 13
// families), into a fresh index each round, against the one-after-another
// derivation of the same parts in this process through the library's flow
// (the one-part product, the selection, deriveData, getSpecs, getJSONQuery),
// as `lusearch query` runs it. The index reads parts ahead with one part
// reader per processor (at most 8): the target is a speedup of at least 2 where
// four or more processors are free to run them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "PartGenerator.h"
#include "SelectedPart.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDocument.h"
#include "VOKPLMMerkatServices.h"

namespace {

typedef std::chrono::steady_clock Clock;
constexpr double kSpeedupTarget = 2.0;

std::string Directory() {
  static const std::string directory = [] {
    std::string pattern = "/tmp/luu-index-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    return pattern;
  }();
  return directory;
}

const std::vector<std::string>& Parts() {
  static const std::vector<std::string> parts = [] {
    std::vector<std::string> made;
    const std::string folder = Directory() + "/parts";
    std::filesystem::create_directories(folder);
    for (size_t family = 0; family < luu_partgen::Families().size(); ++family)
      for (int member = 0; member < 3; ++member) {
        const std::string file =
            folder + "/" + luu_partgen::Families()[family].name + "-" + std::to_string(member) + ".stp";
        if (!luu_partgen::WriteMember(family, member, file)) std::abort();
        made.push_back(file);
      }
    return made;
  }();
  return parts;
}

// The search's flow on one part, as `lusearch query` runs it (its upload message aside), in a
// repository that holds one part at a time, as the index's does.
bool DeriveAsTheSearchDoes(const std::string& path, const std::string& repository) {
  VOKStandalone::TemporaryAreaLock area;
  if (!VOKStandalone::StageSinglePartProduct(path)) return false;
  bool ok = false;
  if (VOKDocument* document = luutest::SelectedDocument()) {
    LUIndexing indexing;
    VOKUnicodeString directory(repository.c_str());
    indexing.setDerivedObjectDir(directory);
    indexing.setAppContext("LumenSearchCmd");
    VOKUnicodeString runArgument, json;
    VOKUnicodeString name = document->GetDisplayName();
    LULightSpecs specs;
    ok = indexing.deriveData(runArgument, document, name) == 0 && indexing.getSpecs(specs) == 0 &&
         indexing.getJSONQuery(json) == 0 && !json.IsEmpty();
    VOKPLMMerkatServices::EmptyDirectory(indexing.getMetadataDir());
  }
  VOKStandalone::ClearProduct();
  return ok;
}

void BM_IndexAgainstOneAfterAnother(benchmark::State& state) {
  luutest::SilenceOpenCascade();
  const std::vector<std::string>& parts = Parts();
  const std::string area = Directory() + "/area";
  VOKStandalone::SetTemporaryArea(area);
  double own = 0, anchor = 0;
  bool ok = true;
  int round = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const std::string& part : parts) ok = DeriveAsTheSearchDoes(part, area + "/Repository") && ok;
    anchor += std::chrono::duration<double>(Clock::now() - t0).count();

    const std::string index = Directory() + "/index-" + std::to_string(round++) + ".sqlite";
    t0 = Clock::now();
    luutest::ProgramResult r = luutest::RunProgram(LUSEARCH_PATH, {"index", Directory() + "/parts", "--index", index},
                                                   {{"LUU_TEMPORARY_AREA", area}});
    own += std::chrono::duration<double>(Clock::now() - t0).count();
    ok = ok && r.exitStatus == 0 && r.out.find("parts: " + std::to_string(parts.size()) + " new,") != std::string::npos;
  }
  if (!ok) state.SkipWithError("the derivation or the index failed");
  const double speedup = own > 0 ? anchor / own : 0;
  const unsigned processors = std::thread::hardware_concurrency();
  const unsigned readers = std::max(1u, std::min(8u, processors));
  state.counters["parts_per_s"] = own > 0 ? static_cast<double>(parts.size() * state.iterations()) / own : 0;
  state.counters["one_after_another_per_s"] =
      anchor > 0 ? static_cast<double>(parts.size() * state.iterations()) / anchor : 0;
  state.counters["speedup"] = speedup;
  state.counters["readers"] = readers;
  if (readers < 4) {
    state.SetLabel("information only: fewer than 4 processors");
    return;
  }
  state.counters["speedup_target_met"] = speedup >= kSpeedupTarget ? 1 : 0;
  state.SetLabel(speedup >= kSpeedupTarget ? "target met (speedup >= 2)" : "target MISSED (speedup < 2)");
}

BENCHMARK(BM_IndexAgainstOneAfterAnother)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string command = "rm -rf '" + Directory() + "'";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
