// getSpecs on a metadata file of 10,000 holes, measured beside libxml2's own
// parse of the same file (xmlReadFile) in the same run.
// Target: getSpecs takes at most 1.3 times the time of the bare parse.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "StandaloneHost.h"

namespace {

constexpr int kHoles = 10000;
constexpr double kTarget = 1.3;
double g_ratio = -1;

struct Stage {
  std::string root, metadata;
  std::unique_ptr<LUIndexing> indexing;

  Stage() {
    char pattern[] = "/tmp/specs-bench-XXXXXX";
    root = mkdtemp(pattern) ? pattern : "";
    VOKStandalone::SetTemporaryArea(root + "/area");
    std::string repository = root + "/repository", key = "bench-part";
    ::mkdir(repository.c_str(), 0700);
    ::mkdir((repository + "/" + key).c_str(), 0700);
    metadata = repository + "/" + key + "/metadata.xml";
    std::ofstream out(metadata);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata version=\"1\">\n  <nprop>\n"
        << "    <prop k=\"_BoundingBoxOrigin\" v=\"(-50;-40;0)\"/>\n"
        << "    <prop k=\"_BoundingBox\" v=\"(100;80;12.5)\"/>\n"
        << "    <prop k=\"_SectionBoundingBoxOx\" v=\"(-40;0;40;12.5)\"/>\n"
        << "    <prop k=\"_SectionBoundingBoxOy\" v=\"(-50;0;50;12.5)\"/>\n"
        << "    <prop k=\"_SectionBoundingBoxOz\" v=\"(-50;-40;50;40)\"/>\n"
        << "    <prop k=\"_OptimizedOrientation\" v=\"(1;0;0;0;1;0;0;0;1;50;40;0)\"/>\n  </nprop>\n  <specs>\n";
    for (int i = 0; i < kHoles; ++i)
      out << "    <spec ntype=\"BRepHole\">\n      <nprop>\n"
          << "        <prop k=\"_Depth\" v=\"12.5\"/>\n"
          << "        <prop k=\"_Diameter\" v=\"" << 2 + (i % 7) * 0.5 << "\"/>\n"
          << "        <prop k=\"_Posi\" v=\"(" << -49.5 + (i % 100) << ";" << -39.5 + (i / 100) * 0.8 << ";12.5)\"/>\n"
          << "        <prop k=\"_Dir\" v=\"(0;0;-1)\"/>\n      </nprop>\n    </spec>\n";
    out << "  </specs>\n</metadata>\n";
    out.close();
    VOKUnicodeString dir(repository.c_str());
    indexing.reset(new LUIndexing(dir));
    // The document key is written only by a derivation; the bench stages one by hand.
    SetKey(key);
  }
  ~Stage() {
    indexing.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  void SetKey(const std::string& key);
};

}  // namespace

// Reaches the document key as the tests do.
class LUIndexingInspector {
 public:
  static VOKUnicodeString& DocKey(LUIndexing& o) { return o._docKey; }
};

void Stage::SetKey(const std::string& key) { LUIndexingInspector::DocKey(*indexing) = key.c_str(); }

// One stage for both benchmarks, so that both read the very same file.
static Stage& TheStage() {
  static Stage* stage = new Stage;
  return *stage;
}

static double g_anchorSeconds = -1;

// The anchor: libxml2 parsing the file into a tree, and freeing it. Each benchmark runs in
// a loop of its own, so each pays the allocator's deferred work for its own frees.
static void BM_XmlReadFile(benchmark::State& state) {
  Stage& stage = TheStage();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(stage.metadata.c_str(), nullptr, 0);
    if (!doc) {
      state.SkipWithError("xmlReadFile failed");
      return;
    }
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  g_anchorSeconds = spent.count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_XmlReadFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void BM_GetSpecs(benchmark::State& state) {
  Stage& stage = TheStage();
  {
    LULightSpecs check;
    if (stage.indexing->getSpecs(check) != 0 || check.getHoleConfig().getHoleList().Size() != kHoles) {
      state.SkipWithError("the staged metadata file was not read");
      return;
    }
  }
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    LULightSpecs specs;
    int result = stage.indexing->getSpecs(specs);
    benchmark::DoNotOptimize(result);
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  double seconds = spent.count() / static_cast<double>(state.iterations());
  if (g_anchorSeconds <= 0) {
    state.SkipWithError("the anchor BM_XmlReadFile did not run (keep it in the filter)");
    return;
  }
  g_ratio = seconds / g_anchorSeconds;
  state.counters["xmlReadFile_ms"] = 1e3 * g_anchorSeconds;
  state.counters["ratio"] = g_ratio;
  state.counters["ratio_target"] = kTarget;
  state.counters["target_met"] = g_ratio <= kTarget ? 1 : 0;
}
BENCHMARK(BM_GetSpecs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &TheStage();
  if (g_ratio >= 0)
    std::printf("specs_bench: getSpecs / xmlReadFile = %.2f (target <= %.2f): %s\n", g_ratio, kTarget,
                g_ratio <= kTarget ? "met" : "NOT met");
  return 0;
}
