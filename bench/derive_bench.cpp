// Derivation of large parts made with the tests' generator, each beside the part kernel's bare
// reading of the same file in the same run. The targets: a STEP plate with 2,000 drilled holes, a
// STEP package on a grid of 1,296 balls whose derivation meshes to about 370,000 triangles and a
// STEP pin header of two rows of 40 chamfered pins in a moulded body with pockets (each solid its
// own, as electronics makers model them), each within 1.15 times STEPControl_Reader::ReadFile and
// TransferRoots alone; and `lusearch query` of the pin header, the program run as a user runs it
// (the derivation, the light specs, the signature query and the upload message written to its
// file), within 1.25 times the same bare reading. For information only (no target): a binary STL
// of 320,000 triangles against RWStl's reading alone. And the host's own peak while it takes a
// large answer, over the answer's size. The derivation is the host's whole contained
// one (DeriveContained: the part reader's process, the box, principal axes, sections, holes and
// the triangulation, sent back to the host). Each side runs five times, by turns; the medians are
// reported, and the ratio is the median of the five rounds' ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <RWStl.hxx>
#include <STEPControl_Reader.hxx>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestParts.h"
#include "TestSupport.h"
#include "derivation/PartReader.h"
#include "derivation/PartWire.h"

extern char** environ;

namespace {

typedef std::chrono::steady_clock Clock;
constexpr double kDeriveTarget = 1.15;
constexpr double kQueryTarget = 1.25;

std::string Directory() {
  static const std::string directory = [] {
    std::string pattern = "/tmp/luu-derive-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    return pattern;
  }();
  return directory;
}

// A 500 x 400 x 10 plate drilled through by a grid of 50 x 40 holes of diameter 4.
const std::string& PlateWithHoles() {
  static const std::string path = [] {
    const std::string file = Directory() + "/plate-2000-holes.stp";
    if (!luutest::WriteStep(luutest::MakePlateWithHoleGrid(50, 40), file)) std::abort();
    return file;
  }();
  return path;
}

// A 36 x 36 x 1 package on a grid of 36 x 36 balls of diameter 0.6.
const std::string& BallGridPackage() {
  static const std::string path = [] {
    const std::string file = Directory() + "/package-1296-balls.stp";
    if (!luutest::WriteStep(luutest::MakeBallGridPackage(36, 36), file)) std::abort();
    return file;
  }();
  return path;
}

// A pin header: two rows of 40 pins at a pitch of 2.54 (a 5.7 MB STEP file).
const std::string& Connector() {
  static const std::string path = [] {
    const std::string file = Directory() + "/connector-2x40-pins.stp";
    if (!luutest::WriteStep(luutest::MakeConnector(40, 2), file)) std::abort();
    return file;
  }();
  return path;
}

void Put32(std::string& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
}
void PutFloat(std::string& bytes, double value) {
  const float f = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  Put32(bytes, bits);
}

// A binary STL of a torus tessellated on an n x n grid: 2 n^2 triangles.
std::string Torus(int n) {
  const double R = 100, r = 30;
  auto point = [&](int i, int j, double out[3]) {
    const double u = 2 * M_PI * (i % n) / n, v = 2 * M_PI * (j % n) / n;
    out[0] = (R + r * std::cos(v)) * std::cos(u);
    out[1] = (R + r * std::cos(v)) * std::sin(u);
    out[2] = r * std::sin(v);
  };
  std::string bytes(80, '\0');
  Put32(bytes, 2u * n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double p[4][3];
      point(i, j, p[0]);
      point(i + 1, j, p[1]);
      point(i + 1, j + 1, p[2]);
      point(i, j + 1, p[3]);
      const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& t : triangles) {
        for (int k = 0; k < 3; ++k) PutFloat(bytes, 0);
        for (int corner : t)
          for (int k = 0; k < 3; ++k) PutFloat(bytes, p[corner][k]);
        bytes.append(2, '\0');
      }
    }
  const std::string file = Directory() + "/torus-" + std::to_string(2 * n * n) + ".stl";
  luutest::WriteFile(file, bytes);
  return file;
}

// 320,000 triangles.
const std::string& DenseMesh() {
  static const std::string path = Torus(400);
  return path;
}

bool ReadStep(const std::string& path) {
  STEPControl_Reader reader;
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return false;
  return reader.TransferRoots() > 0 && !reader.OneShape().IsNull();
}

bool ReadStl(const std::string& path) {
  Handle(Poly_Triangulation) triangulation = RWStl::ReadFile(path.c_str());
  return !triangulation.IsNull() && triangulation->NbTriangles() > 0;
}

bool Derive(const std::string& path, size_t& triangles) {
  standalone_host::DerivedPart part;
  if (standalone_host::DeriveContained(path, part) != standalone_host::kDeriveOk || part.meshes.empty()) return false;
  triangles = 0;
  for (const standalone_host::DerivedMesh& mesh : part.meshes) triangles += mesh.indices.size() / 3;
  return true;
}

// `lusearch query PART --out DIR` in a temporary area of its own, its output discarded; true when it
// exits with 0.
bool Query(const std::string& path) {
  static const std::string area = Directory() + "/area", out = Directory() + "/out";
  static const bool made = mkdir(area.c_str(), 0700) == 0 && mkdir(out.c_str(), 0700) == 0;
  if (!made) return false;
  std::vector<std::string> environment{"LUU_TEMPORARY_AREA=" + area};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LUU_TEMPORARY_AREA=", 19) != 0) environment.push_back(*e);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::string program = LUSEARCH_PATH, command = "query", part = path, option = "--out", directory = out;
  char* argv[] = {&program[0], &command[0], &part[0], &option[0], &directory[0], nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Times `own` and the anchor's reading by turns, each first in every other round; reports their
// medians and the median of the rounds' ratios against `target` (none when 0).
void Compare(benchmark::State& state, const std::string& path, bool (*ownRun)(const std::string&, size_t&),
             bool (*anchorRead)(const std::string&), double target, const char* ownName) {
  luutest::SilenceOpenCascade();
  std::vector<double> own, anchor, ratios;
  bool ok = true;  // the part file was just written: it is in the page cache for both sides
  bool ownFirst = true;
  size_t triangles = 0;
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      const bool runOwn = (side == 0) == ownFirst;
      const auto t0 = Clock::now();
      ok = (runOwn ? ownRun(path, triangles) : anchorRead(path)) && ok;
      seconds[runOwn ? 0 : 1] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    own.push_back(seconds[0]);
    anchor.push_back(seconds[1]);
    if (seconds[1] > 0) ratios.push_back(seconds[0] / seconds[1]);
    ownFirst = !ownFirst;
  }
  if (!ok) state.SkipWithError("the derivation or the anchor's reading failed");
  const double ratio = Median(ratios);
  state.counters[ownName] = benchmark::Counter(Median(own) * 1e3);
  state.counters["read_ms"] = benchmark::Counter(Median(anchor) * 1e3);
  if (triangles > 0) state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["ratio"] = ratio;
  if (!(target > 0)) {
    state.SetLabel("information only: no target");
    return;
  }
  char label[80];
  std::snprintf(label, sizeof label, "target %s (ratio %s %g)", ratio <= target ? "met" : "MISSED",
                ratio <= target ? "<=" : ">", target);
  state.counters["ratio_target"] = target;
  state.counters["target_met"] = ratio <= target ? 1 : 0;
  state.SetLabel(label);
}

bool QueryRun(const std::string& path, size_t&) { return Query(path); }

// The host's own peak while it takes the reader's answer for a mesh of 2,880,000 triangles (an
// answer of about 52 MB), in a forked child that derives once and nothing else, over the answer's
// size. The answer is decoded as it comes: the host holds the derived part, not a copy of the
// answer besides (target: at most 1.25 times the answer).
constexpr double kHostPeakTarget = 1.25;

void BM_HostPeakOfALargeAnswer(benchmark::State& state) {
  const std::string path = Torus(1200);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  double measured[2] = {0, 0};  // growth of the peak, answer bytes
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      struct rusage before, after;
      getrusage(RUSAGE_SELF, &before);
      standalone_host::DerivedPart part;
      double result[2] = {0, 0};
      if (standalone_host::DeriveContained(path, part) == standalone_host::kDeriveOk) {
        getrusage(RUSAGE_SELF, &after);
        std::string answer;
        standalone_host::EncodeDerivedPart(0, part, answer);
        result[0] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) * 1024;  // ru_maxrss is in KiB
        result[1] = static_cast<double>(answer.size());
      }
      ssize_t ignored = write(pipeFds[1], result, sizeof result);
      (void)ignored;
      _exit(0);
    }
    if (pid < 0 || read(pipeFds[0], measured, sizeof measured) != sizeof measured) measured[1] = 0;
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
  if (!(measured[1] > 0)) {
    state.SkipWithError("the derivation failed");
    return;
  }
  const double ratio = measured[0] / measured[1];
  state.counters["peak_per_answer"] = ratio;
  state.counters["answer_MB"] = measured[1] / 1e6;
  state.counters["peak_target_met"] = ratio <= kHostPeakTarget ? 1 : 0;
  state.SetLabel(ratio <= kHostPeakTarget ? "target met (peak <= 1.25 answer)" : "target MISSED (peak > 1.25 answer)");
}

void BM_DerivePlateWith2000Holes(benchmark::State& state) {
  Compare(state, PlateWithHoles(), Derive, ReadStep, kDeriveTarget, "derive_ms");
}
void BM_DerivePackageWith1296Balls(benchmark::State& state) {
  Compare(state, BallGridPackage(), Derive, ReadStep, kDeriveTarget, "derive_ms");
}
void BM_DeriveConnectorWith2x40Pins(benchmark::State& state) {
  Compare(state, Connector(), Derive, ReadStep, kDeriveTarget, "derive_ms");
}
void BM_QueryConnectorWith2x40Pins(benchmark::State& state) {
  Compare(state, Connector(), QueryRun, ReadStep, kQueryTarget, "query_ms");
}
void BM_DeriveStlOf320000Triangles(benchmark::State& state) {
  Compare(state, DenseMesh(), Derive, ReadStl, 0, "derive_ms");
}

BENCHMARK(BM_DerivePlateWith2000Holes)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DerivePackageWith1296Balls)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeriveConnectorWith2x40Pins)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueryConnectorWith2x40Pins)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeriveStlOf320000Triangles)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostPeakOfALargeAnswer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The benchmark measures the derivation, not the part reader's limits.
  setenv("LUU_PART_READER_CPU_SECONDS", "3600", 1);
  setenv("LUU_PART_READER_TIMEOUT_SECONDS", "3600", 1);
  setenv("LUU_PART_READER_MEMORY_MB", "16384", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove_all(Directory(), error);
  return error ? 1 : 0;
}
