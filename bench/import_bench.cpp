// Catalogue import speed and memory, each measured beside its anchor in the same run:
//  - Download(notification): a 64 MiB archive as hexadecimal text in the import
//    notification to the archive on disk, against `xxd -r -p` of the same text
//    (target: at least 25 times faster), and the peak memory of a process doing
//    only that delivery, from reading the text to the written archive (target: at
//    most 1.6 times the text plus 64 MiB; shown per archive byte);
//  - UnzipAndReturnFile on a 100 MiB archive of a few thousand entries, safety
//    checks included, against `unzip -o -q` of it (target: at least 1.3 times faster).
// Everything the program makes lies in one directory, which a guard process removes when the
// program ends, however it ends.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LUIndexing.h"
#include "PLMBasicFileUtilities.h"
#include "StandaloneHost.h"
#include "VOKPLMMerkatDownloadServices.h"
#include "process/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kImportArchiveBytes = 64u << 20;
constexpr int kUnzipEntries = 3300;

std::string g_self;  // this program, re-run as the measured child
std::string g_dir;   // what the benchmarks make, all of it

constexpr double kSpeedTarget = 25;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs a program without a shell (a name is looked up on the search path); gives its exit status.
int Run(const std::vector<std::string>& words) {
  standalone_host::ChildProcess::Options options;
  options.program = words[0];
  options.searchPath = words[0].find('/') == std::string::npos;
  options.arguments.assign(words.begin() + 1, words.end());
  options.streams.assign(3, standalone_host::ChildProcess::Stream::Inherit());
  standalone_host::ChildProcess child;
  std::string reason;
  standalone_host::ChildProcess::Ending ending;
  if (!child.Start(options, reason) ||
      !child.Wait(standalone_host::ChildProcess::Clock::now() + std::chrono::hours(1), ending))
    return -1;
  return ending.exited ? static_cast<int>(ending.exitStatus) : -1;
}

// The peak resident size of this process in KiB. The child's own figure, not the rusage of
// wait4: a child started by posix_spawn inherits its parent's high-water mark in ru_maxrss.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Runs this program as a measured child; gives the peak it reports, in KiB.
long RunMeasuredChild(std::vector<std::string> words, const std::string& report) {
  words.insert(words.begin(), g_self);
  words.push_back(report);
  if (Run(words) != 0) return -1;
  std::ifstream in(report);
  long kib = -1;
  in >> kib;
  return kib;
}

// A new private directory for the run; empty on failure.
std::string MakeRunDirectory() {
  std::error_code error;
  std::string base = (fs::temp_directory_path(error) / "luu-import-bench-XXXXXX").string();
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  return !error && mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// Removes `dir` once this process has ended, however it ends (normally, by a failed check, a
// crash or a signal): a child, this program again, waits for the end of its input, a pipe that
// only this process holds, in a process group of its own, which an interrupt from the terminal
// does not reach. Never destroyed before the normal end: an exit on the way must not end it.
standalone_host::ChildProcess* g_guard = nullptr;

bool StartCleanupGuard(const std::string& dir) {
  standalone_host::ChildProcess::Options options;
  options.program = g_self;
  options.arguments = {"--cleanup-guard", dir};
  // Its output is the null device: it keeps nothing of the run's open for whoever reads it.
  options.streams = {standalone_host::ChildProcess::Stream::FromParent()};
  options.ownGroup = true;
  std::unique_ptr<standalone_host::ChildProcess> guard(new standalone_host::ChildProcess);
  std::string reason;
  if (!guard->Start(options, reason)) return false;
  g_guard = guard.release();
  return true;
}

// At a normal end: the guard has nothing left to do, and is waited for.
void StopCleanupGuard() {
  if (!g_guard) return;
  g_guard->CloseInput();
  standalone_host::ChildProcess::Ending ending;
  g_guard->Wait(standalone_host::ChildProcess::Clock::now() + std::chrono::minutes(1), ending);
  delete g_guard;
  g_guard = nullptr;
}

// The guard itself: waits for the end of its input, then removes the run's directory.
int CleanupGuard(const char* dir) {
  char byte;
  for (;;) {
    ssize_t n = read(0, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}

struct Fixture {
  std::string dir;
  std::string importArchive, importHex, unzipArchive;
  size_t unzipArchiveBytes = 0;

  explicit Fixture(const std::string& directory) : dir(directory) {
    VOKStandalone::SetTemporaryArea(dir + "/area");
    MakeImportArchive();
    MakeUnzipArchive();
  }

  static void AddBuffer(zip_t* zip, const char* name, const std::string& data, bool compress) {
    zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) std::abort();
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 6);
  }

  // A stored archive of pseudo-random bytes: its size is what the page hands over.
  void MakeImportArchive() {
    importArchive = dir + "/import.zip";
    std::string data(kImportArchiveBytes - 4096, '\0');
    std::mt19937_64 random(7);
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      uint64_t v = random();
      std::memcpy(&data[i], &v, 8);
    }
    int error = 0;
    zip_t* zip = zip_open(importArchive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    AddBuffer(zip, "model.VOKPart", data, false);
    if (zip_close(zip) != 0) std::abort();
    std::ifstream in(importArchive, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string hex(bytes.size() * 2 + 1, '\0');
    LUIndexing::convertCharToHexa(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<unsigned>(bytes.size()), &hex[0]);
    hex.pop_back();
    importHex = dir + "/import.hex";
    std::ofstream(importHex, std::ios::binary).write(hex.data(), static_cast<std::streamsize>(hex.size()));
  }

  // Thousands of entries in a few directories, like a catalogue part with its documents:
  // deflated text (STEP-like lines) and stored binary (previews, native data).
  void MakeUnzipArchive() {
    unzipArchive = dir + "/unzip.zip";
    std::mt19937_64 random(11);
    std::vector<std::string> contents(kUnzipEntries);
    for (int i = 0; i < kUnzipEntries; ++i) {
      std::string& c = contents[static_cast<size_t>(i)];
      if (i % 2 == 0) {
        char line[96];
        while (c.size() < 100000) {
          int n = std::snprintf(line, sizeof line, "#%d=CARTESIAN_POINT('',(%.6f,%.6f,%.6f));\n",
                                static_cast<int>(c.size()), (random() % 100000) / 7.0, (random() % 100000) / 3.0,
                                (random() % 100000) / 9.0);
          c.append(line, static_cast<size_t>(n));
        }
      } else {
        c.resize(40000);
        for (size_t k = 0; k + 8 <= c.size(); k += 8) {
          uint64_t v = random();
          std::memcpy(&c[k], &v, 8);
        }
      }
    }
    int error = 0;
    zip_t* zip = zip_open(unzipArchive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::vector<std::string> names;
    for (int i = 0; i < kUnzipEntries; ++i) {
      std::string name = "part/" + std::string(i % 2 == 0 ? "geometry/" : "data/") + std::to_string(i / 100) + "/" +
                         std::to_string(i) + (i % 2 == 0 ? ".txt" : ".bin");
      AddBuffer(zip, name.c_str(), contents[static_cast<size_t>(i)], i % 2 == 0);
    }
    AddBuffer(zip, "part/model.stp", contents[0], true);
    if (zip_close(zip) != 0) std::abort();
    unzipArchiveBytes = static_cast<size_t>(fs::file_size(unzipArchive));
  }
};

Fixture* g_fixture = nullptr;

Fixture& TheFixture() {
  if (!g_fixture) g_fixture = new Fixture(g_dir);
  return *g_fixture;
}

// Reads the hexadecimal text straight into the string the notification takes over.
VOKUnicodeString ReadHex(const std::string& path) {
  VOKUnicodeString hex;
  hex.Reserve(static_cast<size_t>(fs::file_size(path)));
  std::ifstream in(path, std::ios::binary);
  std::unique_ptr<char[]> block(new char[1 << 20]);
  while (in.read(block.get(), 1 << 20) || in.gcount() > 0)
    hex.AppendBytes(block.get(), static_cast<size_t>(in.gcount()));
  return hex;
}

HRESULT ImportOnce(VOKPLMMerkatImportNotif* notification) {
  VOKPLMMerkatDownloadServices services(nullptr);
  services.Download("CAT-BENCH", VOKPLMMerkatExtension::NativePart);
  return services.Download(notification);
}

void BM_DownloadVsXxd(benchmark::State& state) {
  Fixture& f = TheFixture();
  VOKPLMMerkatImportNotif* notification =
      new VOKPLMMerkatImportNotif("CAT-BENCH", ReadHex(f.importHex), VOKPLMMerkatExtension::NativePart);
  std::string xxdOut = f.dir + "/xxd.out";
  // One warm-up run of each: the first large-page allocation of a process may wait for
  // the kernel to compact memory; the counters show that first call apart.
  Clock::time_point warm = Clock::now();
  if (FAILED(ImportOnce(notification))) state.SkipWithError("Download failed");
  const double firstCall = Seconds(warm);
  Run({"xxd", "-r", "-p", f.importHex, xxdOut});
  // Our runs back to back, then as many runs of the anchor: each xxd run fills the page
  // cache with its input and output, which would otherwise slow the fresh pages of the run after it.
  double ours = 0, anchor = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    if (FAILED(ImportOnce(notification))) state.SkipWithError("Download failed");
    double t = Seconds(start);
    state.SetIterationTime(t);
    ours += t;
    ++rounds;
  }
  for (int64_t i = 0; i < rounds; ++i) {
    Clock::time_point start = Clock::now();
    if (Run({"xxd", "-r", "-p", f.importHex, xxdOut}) != 0) state.SkipWithError("xxd failed");
    anchor += Seconds(start);
  }
  notification->Release();
  std::string written = f.dir + "/area/DataRepository/VOKPart.zip";
  if (fs::file_size(written) != fs::file_size(f.importArchive) ||
      fs::file_size(xxdOut) != fs::file_size(f.importArchive))
    state.SkipWithError("the outputs differ in size");

  // Peak memory of a process that does nothing but this import, and of one that only starts.
  const long importRss = RunMeasuredChild({"--import-child", f.importHex, f.dir + "/child-area"}, f.dir + "/rss");
  const long idleRss = RunMeasuredChild({"--idle-child"}, f.dir + "/rss");
  if (importRss <= 0 || idleRss <= 0) state.SkipWithError("measured child failed");
  const double archiveMiB = static_cast<double>(fs::file_size(f.importArchive)) / (1 << 20);
  const double speedup = anchor / ours;
  const double memoryRatio = importRss / 1024.0 / archiveMiB;
  state.counters["ours_ms"] = ours / static_cast<double>(rounds) * 1e3;
  state.counters["ours_first_call_ms"] = firstCall * 1e3;
  state.counters["xxd_ms"] = anchor / static_cast<double>(rounds) * 1e3;
  state.counters["speedup"] = speedup;
  state.counters["speedup_target"] = kSpeedTarget;
  state.counters["speed_target_25x_met"] = speedup >= kSpeedTarget ? 1 : 0;
  state.counters["peak_rss_MiB"] = importRss / 1024.0;
  state.counters["idle_rss_MiB"] = idleRss / 1024.0;
  state.counters["peak_rss_per_archive"] = memoryRatio;
  // The text is twice the archive: it and the decoded bytes, once each, and the process itself.
  const double textMiB = 2 * archiveMiB;
  state.counters["peak_rss_per_archive_target"] = (1.6 * textMiB + 64) / archiveMiB;
  state.counters["memory_target_1_6x_text_plus_64MiB_met"] = importRss / 1024.0 <= 1.6 * textMiB + 64 ? 1 : 0;
}
BENCHMARK(BM_DownloadVsXxd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_UnzipVsUnzip(benchmark::State& state) {
  Fixture& f = TheFixture();
  VOKPLMMerkatDownloadServices services(nullptr);
  VOKUnicodeString digest;
  PLMBasicFileUtilities::computeMD5FromString(f.unzipArchive.c_str(), digest);
  const std::string ours = f.dir + "/area/" + digest.ConvertToChar();
  const std::string theirs = f.dir + "/unzip-out";
  double oursTime = 0, anchor = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    std::error_code ignored;
    fs::remove_all(ours, ignored);
    fs::remove_all(theirs, ignored);
    sync();
    VOKFilePath model;
    Clock::time_point start = Clock::now();
    if (services.UnzipAndReturnFile(VOKFilePath(f.unzipArchive.c_str()), VOKPLMMerkatExtension::STEP, model) != S_OK)
      state.SkipWithError("UnzipAndReturnFile failed");
    double t = Seconds(start);
    state.SetIterationTime(t);
    oursTime += t;
    start = Clock::now();
    if (Run({"unzip", "-o", "-q", f.unzipArchive, "-d", theirs}) != 0) state.SkipWithError("unzip failed");
    anchor += Seconds(start);
    ++rounds;
  }
  // The same extraction on the calling thread alone, for comparison.
  std::error_code ignored;
  fs::remove_all(ours, ignored);
  VOKStandalone::SetZipExtractionThreads(1);
  VOKFilePath model;
  Clock::time_point single = Clock::now();
  if (services.UnzipAndReturnFile(VOKFilePath(f.unzipArchive.c_str()), VOKPLMMerkatExtension::STEP, model) != S_OK)
    state.SkipWithError("UnzipAndReturnFile on one thread failed");
  const double oneThread = Seconds(single);
  VOKStandalone::SetZipExtractionThreads(0);

  const double speedup = anchor / oursTime;
  state.counters["ours_one_thread_ms"] = oneThread * 1e3;
  state.counters["speedup_one_thread"] = anchor / static_cast<double>(rounds) / oneThread;
  state.counters["archive_MiB"] = static_cast<double>(f.unzipArchiveBytes) / (1 << 20);
  state.counters["entries"] = kUnzipEntries + 1;
  state.counters["ours_ms"] = oursTime / static_cast<double>(rounds) * 1e3;
  state.counters["unzip_ms"] = anchor / static_cast<double>(rounds) * 1e3;
  state.counters["speedup"] = speedup;
  state.counters["speedup_target"] = 1.3;
  state.counters["speed_target_1_3x_met"] = speedup >= 1.3 ? 1 : 0;
}
BENCHMARK(BM_UnzipVsUnzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The measured child: reads the text into the notification the way the web viewer
// hands it over, and imports it once.
int ImportChild(const char* hexPath, const char* area, const char* report) {
  VOKStandalone::SetTemporaryArea(area);
  VOKPLMMerkatImportNotif* notification =
      new VOKPLMMerkatImportNotif("CAT-BENCH", ReadHex(hexPath), VOKPLMMerkatExtension::NativePart);
  HRESULT hr = ImportOnce(notification);
  notification->Release();
  std::ofstream(report) << PeakResidentKiB() << "\n";
  return FAILED(hr) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = fs::canonical("/proc/self/exe").string();
  if (argc == 3 && std::strcmp(argv[1], "--cleanup-guard") == 0) return CleanupGuard(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "--import-child") == 0) return ImportChild(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::strcmp(argv[1], "--idle-child") == 0) {
    std::ofstream(argv[2]) << PeakResidentKiB() << "\n";
    return 0;
  }
  g_dir = MakeRunDirectory();
  if (g_dir.empty() || !StartCleanupGuard(g_dir)) {
    std::fprintf(stderr, "import_bench: cannot make its working directory\n");
    std::error_code ignored;
    if (!g_dir.empty()) fs::remove(g_dir, ignored);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_fixture;
  std::error_code ignored;
  fs::remove_all(g_dir, ignored);
  StopCleanupGuard();
  return 0;
}
