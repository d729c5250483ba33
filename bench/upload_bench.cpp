// The upload message of a 64 MiB index archive (getGETPOSTMessage) against its
// anchor, reading the file and encoding it with OpenSSL's EVP_EncodeBlock.
//
// Targets: time at most 1.3 x the anchor's; peak memory at most 4 x the archive.
// Peak memory is measured in a forked child that does one upload and nothing
// else: the growth of its peak resident set (getrusage ru_maxrss, which the
// kernel keeps per process) over its resident set at the fork. Large buffers
// come from mmap and go back to the system when freed, so the growth is the
// most the call held at once.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "LUIndexing.h"
#include "StandaloneHost.h"

namespace {

const size_t kArchiveBytes = 64u << 20;

struct Setup {
  std::string work, repository, archive;
  size_t archiveSize = 0;
  bool ok = false;

  Setup() {
    char pattern[] = "/tmp/luu-upload-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    work = pattern;
    VOKStandalone::SetTemporaryArea(work + "/area");
    repository = work + "/repository";
    archive = repository + ".zip";
    std::filesystem::create_directories(repository);
    // A real archive holding 64 MiB that does not compress, stored as it is.
    std::vector<char>* content = new std::vector<char>(kArchiveBytes);
    std::mt19937_64 generator(1);
    for (size_t i = 0; i + 8 <= content->size(); i += 8) {
      uint64_t v = generator();
      std::memcpy(content->data() + i, &v, 8);
    }
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return;
    zip_source_t* source = zip_source_buffer(zip, content->data(), content->size(), 0);
    zip_int64_t index = source ? zip_file_add(zip, "key/rep.vxr", source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0 ||
        zip_close(zip) != 0) {
      zip_discard(zip);
      delete content;
      return;
    }
    delete content;
    std::error_code ignored;
    archiveSize = static_cast<size_t>(std::filesystem::file_size(archive, ignored));
    ok = archiveSize >= kArchiveBytes;
  }
  ~Setup() {
    std::error_code ignored;
    if (!work.empty()) std::filesystem::remove_all(work, ignored);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// The anchor: the file's bytes, then OpenSSL's Base64 of them.
size_t Anchor(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  size_t read = std::fread(bytes, 1, static_cast<size_t>(size), file);
  std::fclose(file);
  unsigned char* text = static_cast<unsigned char*>(std::malloc((read + 2) / 3 * 4 + 1));
  int length = EVP_EncodeBlock(text, bytes, static_cast<int>(read));
  benchmark::DoNotOptimize(text);
  std::free(bytes);
  std::free(text);
  return static_cast<size_t>(length);
}

size_t Upload(LUIndexing& indexing) {
  VOKUnicodeString message, key;
  indexing.getGETPOSTMessage(message, key);
  benchmark::DoNotOptimize(message.ConvertToChar());
  return message.GetLengthInByte();
}

// Growth of the peak resident set of a child that runs `work` once, in bytes; 0 on failure.
template <class Work>
long PeakGrowth(Work work) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 0;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    work();
    getrusage(RUSAGE_SELF, &after);
    long growth = (after.ru_maxrss - before.ru_maxrss) * 1024;  // ru_maxrss is in KiB
    ssize_t ignored = write(pipeFds[1], &growth, sizeof growth);
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  long growth = 0;
  if (pid < 0 || read(pipeFds[0], &growth, sizeof growth) != sizeof growth) growth = 0;
  close(pipeFds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return growth;
}

void BM_UploadMessage(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.ok) {
    state.SkipWithError("cannot make the 64 MiB archive");
    return;
  }
  VOKUnicodeString directory(setup.repository.c_str());
  LUIndexing indexing(directory);
  if (Upload(indexing) != Anchor(setup.archive)) {
    state.SkipWithError("the upload message is not the archive's Base64 text");
    return;
  }
  double uploadSeconds = 0, anchorSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Anchor(setup.archive);
    auto t1 = std::chrono::steady_clock::now();
    Upload(indexing);
    auto t2 = std::chrono::steady_clock::now();
    anchorSeconds += std::chrono::duration<double>(t1 - t0).count();
    double upload = std::chrono::duration<double>(t2 - t1).count();
    uploadSeconds += upload;
    state.SetIterationTime(upload);
  }
  const double ratio = uploadSeconds / anchorSeconds;
  const long uploadPeak = PeakGrowth([&] { Upload(indexing); });
  const long anchorPeak = PeakGrowth([&] { Anchor(setup.archive); });
  const double peakRatio = static_cast<double>(uploadPeak) / static_cast<double>(setup.archiveSize);
  state.counters["anchor_ms"] = anchorSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["upload_ms"] = uploadSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = ratio;
  state.counters["time_ratio_target"] = 1.3;
  state.counters["time_target_1.3_met"] = ratio <= 1.3 ? 1 : 0;
  state.counters["peak_MiB"] = static_cast<double>(uploadPeak) / (1 << 20);
  state.counters["anchor_peak_MiB"] = static_cast<double>(anchorPeak) / (1 << 20);
  state.counters["peak_per_archive"] = peakRatio;
  state.counters["peak_per_archive_target"] = 4;
  state.counters["peak_target_4_met"] = uploadPeak > 0 && peakRatio <= 4 ? 1 : 0;
  state.SetLabel(std::string(ratio <= 1.3 ? "time target met" : "time target MISSED") + ", " +
                 (uploadPeak > 0 && peakRatio <= 4 ? "memory target met" : "memory target MISSED"));
}
BENCHMARK(BM_UploadMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
