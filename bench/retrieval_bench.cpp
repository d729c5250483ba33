// Retrieval quality and cost of the similar-part ranking on the project's own part families
// (tools/partgen): every member derived as a search derives it (the contained part reader, the
// light specs, the signature query), each part the query against all others. For D2 alone, the
// view descriptor alone and the combined ranking: precision at 1 (the nearest is of the query's
// family), first and second tier (the share of the family found among the nearest C-1 and
// 2(C-1), C the family's size) and chance ((C-1)/(N-1)). Targets of the combined ranking:
// precision at 1 at least 0.9, first tier at least 0.75, each at least twice D2's where D2's is
// below 0.45. The cost: the descriptor's share of the derivation of the two large parts of the
// derivation benchmark (target at most 15 %), the largest signature query (target at most 16 KB),
// and one query ranked against 10,000 and 1,000,000 stored parts on one core (replicated
// features; target at most 20 ms for 1,000,000).
//
// Held out, for information: the ranking was chosen on half of the families (half A: the plates,
// the pin headers, the ball-grid packages, the brackets and the open boxes; each pair of families
// that are hard to tell apart lies within one half), and is also measured on the other half alone
// (half B: the flanges, the shafts, the channels, the nuts and the washers) and on a second set
// of members, drawn anew from the same ranges (all families, and half B).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "PartGenerator.h"
#include "Ranking.h"
#include "RankingHostSpecs.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDocument.h"
#include "ViewDescriptor.h"
#include "derivation/PartReader.h"

namespace {

typedef std::chrono::steady_clock Clock;
// Parts whose full distance a query computes: the best bounds of the scan.
const size_t kCandidates = 512;

struct Part {
  int family;
  luu_ranking::Features features;
  size_t jsonBytes;
};

luutest::TempDir& Scratch() {
  static luutest::TempDir* dir = new luutest::TempDir;
  return *dir;
}

bool Derive(const std::string& path, const std::string& name, std::string& json, luu_ranking::PartSpecs& specs) {
  LUIndexing indexing;
  indexing.setAppContext("LumenSearchCmd");
  VOKDocument* document = new VOKDocument(path.c_str());
  VOKUnicodeString argument, display(name.c_str());
  const int derived = indexing.deriveData(argument, document, display);
  document->Release();
  LULightSpecs light;
  VOKUnicodeString query;
  if (derived != 0 || indexing.getSpecs(light) != 0 || indexing.getJSONQuery(query) != 0) return false;
  json.assign(query.ConvertToChar(), query.GetLengthInByte());
  specs = luu_ranking::FromLightSpecs(light, true);
  return true;
}

std::vector<Part> DeriveSet(uint32_t set) {
  std::vector<Part> out;
  const auto& families = luu_partgen::Families();
  for (size_t f = 0; f < families.size(); ++f)
    for (int m = 0; m < families[f].members; ++m) {
      const std::string name = std::string(families[f].name) + "-" + std::to_string(m) + "-" + std::to_string(set);
      const std::string path = Scratch() / (name + ".stp");
      std::string json, error;
      luu_ranking::PartSpecs specs;
      Part part{static_cast<int>(f), {}, 0};
      if (!luu_partgen::WriteMember(f, m, path, luu_partgen::Format::kStep, set) || !Derive(path, name, json, specs) ||
          !luu_ranking::MakeFeatures(json, specs, part.features, &error)) {
        std::fprintf(stderr, "retrieval_bench: %s could not be derived %s\n", name.c_str(), error.c_str());
        std::abort();
      }
      part.jsonBytes = json.size();
      out.push_back(part);
    }
  return out;
}

// The benchmark's members (set 0) and the second set's.
const std::vector<Part>& Parts() {
  static const std::vector<Part> parts = DeriveSet(0);
  return parts;
}
const std::vector<Part>& SecondSet() {
  static const std::vector<Part> parts = DeriveSet(1);
  return parts;
}

// The families of one half, or all of them.
enum class Half { kAll, kA, kB };
bool InHalf(const char* family, Half half) {
  if (half == Half::kAll) return true;
  static const char* const kHalfA[] = {"plate-4-holes",     "plate-6-holes", "pin-header-2.54", "pin-header-2.00",
                                       "ball-grid-package", "angle-bracket", "open-box"};
  bool a = false;
  for (const char* name : kHalfA) a = a || std::string(name) == family;
  return a == (half == Half::kA);
}
std::vector<Part> Select(const std::vector<Part>& parts, Half half) {
  std::vector<Part> out;
  for (const Part& p : parts)
    if (InHalf(luu_partgen::Families()[static_cast<size_t>(p.family)].name, half)) out.push_back(p);
  return out;
}

struct Quality {
  double p1 = 0, firstTier = 0, secondTier = 0, chance = 0;
};

// Each part the query against all the others of `parts`, with the scales of `parts`.
Quality Measure(const luu_ranking::Weights& weights, const std::vector<Part>& parts = Parts()) {
  std::vector<luu_ranking::Features> all;
  for (const Part& p : parts) all.push_back(p.features);
  const luu_ranking::Scales scales = luu_ranking::ComputeScales(all);
  Quality q;
  const size_t n = parts.size();
  for (size_t i = 0; i < n; ++i) {
    std::vector<std::pair<double, size_t>> ranked;
    for (size_t j = 0; j < n; ++j)
      if (j != i) ranked.push_back({luu_ranking::Distance(parts[i].features, parts[j].features, scales, weights), j});
    std::sort(ranked.begin(), ranked.end());
    size_t family = 0;
    for (const Part& p : parts) family += p.family == parts[i].family;
    const size_t c = family - 1;
    size_t first = 0, second = 0;
    for (size_t k = 0; k < std::min(ranked.size(), 2 * c); ++k) {
      const bool same = parts[ranked[k].second].family == parts[i].family;
      if (k < c) first += same;
      second += same;
    }
    q.p1 += parts[ranked[0].second].family == parts[i].family;
    q.firstTier += static_cast<double>(first) / c;
    q.secondTier += static_cast<double>(second) / c;
    q.chance += static_cast<double>(c) / (n - 1);
  }
  q.p1 /= n;
  q.firstTier /= n;
  q.secondTier /= n;
  q.chance /= n;
  return q;
}

void Report(benchmark::State& state, const Quality& q) {
  state.counters["p1"] = q.p1;
  state.counters["first_tier"] = q.firstTier;
  state.counters["second_tier"] = q.secondTier;
  state.counters["chance"] = q.chance;
}

void BM_RetrievalD2Alone(benchmark::State& state) {
  Quality q;
  for (auto _ : state) q = Measure(luu_ranking::Weights::Only(luu_ranking::kD2));
  Report(state, q);
  state.SetLabel("information: D2 alone");
}

void BM_RetrievalViewsAlone(benchmark::State& state) {
  Quality q;
  for (auto _ : state) q = Measure(luu_ranking::Weights::Only(luu_ranking::kViews));
  Report(state, q);
  state.SetLabel("information: the view descriptor alone");
}

// The combined ranking beside D2 alone on parts the ranking was not chosen on (or, half A, on
// those it was).
void HeldOut(benchmark::State& state, const std::vector<Part>& parts, const char* label) {
  Quality q, d2 = Measure(luu_ranking::Weights::Only(luu_ranking::kD2), parts);
  for (auto _ : state) q = Measure(luu_ranking::Weights::Equal(), parts);
  Report(state, q);
  state.counters["d2_p1"] = d2.p1;
  state.counters["d2_first_tier"] = d2.firstTier;
  state.SetLabel(label);
}
void BM_RetrievalChosenOnHalfA(benchmark::State& state) {
  HeldOut(state, Select(Parts(), Half::kA), "information: combined, half A of the families (chosen on)");
}
void BM_RetrievalHeldOutHalfB(benchmark::State& state) {
  HeldOut(state, Select(Parts(), Half::kB), "information: combined, half B of the families (held out)");
}
void BM_RetrievalHeldOutSecondSet(benchmark::State& state) {
  HeldOut(state, SecondSet(), "information: combined, a second set of members (held out)");
}
void BM_RetrievalHeldOutSecondSetHalfB(benchmark::State& state) {
  HeldOut(state, Select(SecondSet(), Half::kB), "information: combined, second set, half B (held out)");
}

void BM_RetrievalCombined(benchmark::State& state) {
  Quality q, d2 = Measure(luu_ranking::Weights::Only(luu_ranking::kD2));
  for (auto _ : state) q = Measure(luu_ranking::Weights::Equal());
  Report(state, q);
  // At least twice D2's where D2's is below 0.45.
  auto twice = [](double ours, double theirs) { return theirs >= 0.45 || ours >= 2 * theirs; };
  state.counters["p1_met"] = q.p1 >= 0.9 && twice(q.p1, d2.p1) ? 1 : 0;
  state.counters["first_tier_met"] = q.firstTier >= 0.75 && twice(q.firstTier, d2.firstTier) ? 1 : 0;
  state.SetLabel("targets: p1 >= 0.9, first tier >= 0.75, each >= 2 x D2's where D2's < 0.45");
}

// The descriptor's time beside the whole contained derivation (which computes it) of a large part.
void Share(benchmark::State& state, const TopoDS_Shape& shape, const char* name) {
  luutest::SilenceOpenCascade();
  const std::string path = Scratch() / name;
  if (!luutest::WriteStep(shape, path)) {
    state.SkipWithError("the part could not be written");
    return;
  }
  double derive = 0, views = 0;
  for (auto _ : state) {
    standalone_host::DerivedPart part;
    auto t0 = Clock::now();
    if (standalone_host::DeriveContained(path, part) != standalone_host::kDeriveOk) {
      state.SkipWithError("the derivation failed");
      return;
    }
    auto t1 = Clock::now();
    std::vector<part_views::ViewMesh> meshes;
    for (const auto& m : part.meshes) meshes.push_back({&m.coordinates, &m.indices});
    part_views::PartViews descriptor;
    auto t2 = Clock::now();
    part_views::ComputePartViews(meshes, descriptor);
    auto t3 = Clock::now();
    derive += std::chrono::duration<double>(t1 - t0).count();
    views += std::chrono::duration<double>(t3 - t2).count();
  }
  const double share = derive > 0 ? views / derive : 1;
  state.counters["descriptor_ms"] = views * 1e3 / state.iterations();
  state.counters["derive_ms"] = derive * 1e3 / state.iterations();
  state.counters["share"] = share;
  state.counters["share_met"] = share <= 0.15 ? 1 : 0;
  state.SetLabel("target: the descriptor at most 15 % of the derivation");
}
void BM_DescriptorSharePlateWith2000Holes(benchmark::State& state) {
  Share(state, luutest::MakePlateWithHoleGrid(50, 40), "plate-2000-holes.stp");
}
void BM_DescriptorSharePackageWith1296Balls(benchmark::State& state) {
  Share(state, luutest::MakeBallGridPackage(36, 36), "package-1296-balls.stp");
}

void BM_SignatureSize(benchmark::State& state) {
  size_t largest = 0;
  for (auto _ : state)
    for (const Part& p : Parts()) largest = std::max(largest, p.jsonBytes);
  state.counters["json_bytes"] = static_cast<double>(largest);
  state.counters["json_bytes_met"] = largest <= 16384 ? 1 : 0;
  state.SetLabel("target: the largest signature query at most 16 KB");
}

// One query against `count` stored parts: the family parts replicated with small changes (so
// that no two codes are alike), on this thread alone.
void Rank(benchmark::State& state, size_t count, double targetMs) {
  const std::vector<Part>& parts = Parts();
  luu_ranking::Catalogue catalogue;
  if (!catalogue.Reserve(count)) {
    state.SkipWithError("no memory for the catalogue");
    return;
  }
  std::mt19937 random(11);
  std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
  for (size_t i = 0; i < count; ++i) {
    luu_ranking::Features f = parts[i % parts.size()].features;
    for (float& v : f.box) v += jitter(random);
    f.area += jitter(random);
    for (int k = 0; k < 8; ++k) {
      uint8_t& v = f.views[random() % f.views.size()];
      v = static_cast<uint8_t>(std::min(255, std::max(0, v + static_cast<int>(random() % 9) - 4)));
    }
    catalogue.Add(f);
  }
  catalogue.UpdateScales();
  catalogue.Nearest(parts[0].features, 20, kCandidates);  // makes the codes
  size_t q = 0;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto found = catalogue.Nearest(parts[q++ % parts.size()].features, 20, kCandidates);
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(found);
  }
  const double ms = total * 1e3 / state.iterations();
  state.counters["query_ms"] = ms;
  if (count <= 10000) {
    // The share of the exact 20 nearest that the bounded scan finds.
    size_t found = 0, wanted = 0;
    for (const Part& p : parts) {
      const auto exact = catalogue.NearestExhaustive(p.features, 20);
      const auto bounded = catalogue.Nearest(p.features, 20, kCandidates);
      for (const auto& e : exact) {
        ++wanted;
        for (const auto& b : bounded) found += b.index == e.index;
      }
    }
    state.counters["recall"] = static_cast<double>(found) / wanted;
  }
  if (targetMs > 0) {
    state.counters["query_ms_met"] = ms <= targetMs ? 1 : 0;
    state.SetLabel("target: at most 20 ms for 1,000,000 parts");
  } else {
    state.SetLabel("information only");
  }
}
void BM_Rank10000(benchmark::State& state) { Rank(state, 10000, 0); }
void BM_Rank1000000(benchmark::State& state) { Rank(state, 1000000, 20); }

BENCHMARK(BM_RetrievalD2Alone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalViewsAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalCombined)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalChosenOnHalfA)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalHeldOutHalfB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalHeldOutSecondSet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetrievalHeldOutSecondSetHalfB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignatureSize)->Iterations(1);
BENCHMARK(BM_DescriptorSharePlateWith2000Holes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DescriptorSharePackageWith1296Balls)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rank10000)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rank1000000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("LUU_PART_READER_CPU_SECONDS", "3600", 1);
  setenv("LUU_PART_READER_TIMEOUT_SECONDS", "3600", 1);
  setenv("LUU_PART_READER_MEMORY_MB", "16384", 1);
  // A private temporary area of the run's own.
  setenv("LUU_TEMPORARY_AREA", (Scratch() / "area").c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
