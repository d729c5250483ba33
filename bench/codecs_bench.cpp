// Throughput of the text codecs on 64 MiB, each measured beside its anchor in
// the same iterations:
//   hex encode, hex decode   >= 0.3 of memcpy of the same input
//   URL encode               >= 12 x libcurl's escaping of the same text in 1 MiB pieces
//   URL decode               >= URL encode (bytes of input per second)
// Each reports "ratio", "target" and "met" (1 when the target holds).
//
// The decoders allocate their output. glibc gives a block this large fresh pages from
// the system on every call, and the first touch of a page can cost far more than the
// codec's work on it (about 0.9 ms per MiB on a virtual machine, where the hex decoder
// then measured 0.21 to 0.32 of memcpy): the program keeps freed memory in the heap and
// each benchmark makes one untimed call first, so that the iterations measure the codecs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LUIndexing.h"

namespace {

constexpr size_t kSize = 64u << 20;
constexpr size_t kPiece = 1u << 20;
constexpr int kIterations = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Text as the page hands it over: words of letters, some digits, spaces and
// punctuation that the URL codec escapes.
const std::string& Text() {
  static const std::string text = [] {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state] {  // xorshift: cheap and the same on every run
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<unsigned>(state >> 32);
    };
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char punctuation[] = "&=/?:;.,%#()+@!-_'~";
    std::string t(kSize, ' ');
    for (size_t i = 0; i < kSize; ++i) {
      unsigned roll = next();
      unsigned pick = roll >> 8;
      switch ((roll & 0xFF) % 100 / 6) {  // about 72% letters, 6% digits, 12% spaces, 10% punctuation
        case 12:
          t[i] = static_cast<char>('0' + pick % 10);
          break;
        case 13:
        case 14:
          t[i] = ' ';
          break;
        case 15:
        case 16:
          t[i] = punctuation[pick % (sizeof punctuation - 1)];
          break;
        default:
          t[i] = letters[pick % (sizeof letters - 1)];
      }
    }
    return t;
  }();
  return text;
}

const std::string& HexText() {
  static const std::string hex = [] {
    // 64 MiB of hexadecimal text: the encoding of the first 32 MiB of the text.
    std::string h(kSize + 1, '\0');
    LUIndexing::convertCharToHexa(reinterpret_cast<const unsigned char*>(Text().data()),
                                  static_cast<unsigned>(kSize / 2), &h[0]);
    h.pop_back();
    return h;
  }();
  return hex;
}

const VOKUnicodeString& UnicodeText() {
  static const VOKUnicodeString s = [] {
    VOKUnicodeString u;
    u.BuildFromUTF8(Text().data(), Text().size());
    return u;
  }();
  return s;
}

void Report(benchmark::State& state, double ratio, double target, double inputBytes, double seconds) {
  state.counters["ratio"] = ratio;
  state.counters["target"] = target;
  state.counters["met"] = ratio >= target ? 1 : 0;
  state.counters["MiB_per_s"] = inputBytes / seconds / (1 << 20);
}

// memcpy of `input` into `scratch`, the anchor of the hexadecimal codec.
double TimeMemcpy(const std::string& input, std::vector<char>& scratch) {
  auto start = Clock::now();
  std::memcpy(scratch.data(), input.data(), input.size());
  benchmark::DoNotOptimize(scratch.data());
  benchmark::ClobberMemory();
  return Seconds(start, Clock::now());
}

void BM_HexEncode(benchmark::State& state) {
  const std::string& text = Text();
  std::vector<char> scratch(kSize), out(2 * kSize + 1);
  double codec = 0, anchor = 0;
  // Untimed first calls (see the top of the file).
  TimeMemcpy(text, scratch);
  LUIndexing::convertCharToHexa(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(kSize),
                                out.data());
  for (auto _ : state) {
    anchor += TimeMemcpy(text, scratch);
    auto start = Clock::now();
    LUIndexing::convertCharToHexa(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(kSize),
                                  out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    double t = Seconds(start, Clock::now());
    codec += t;
    state.SetIterationTime(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.SetLabel("hex encode against memcpy of the same 64 MiB");
  Report(state, anchor / codec, 0.3, static_cast<double>(state.iterations() * kSize), codec);
}

void BM_HexDecode(benchmark::State& state) {
  const std::string& hex = HexText();
  std::vector<char> scratch(kSize);
  double codec = 0, anchor = 0;
  TimeMemcpy(hex, scratch);
  delete[] LUIndexing::convertHexaToChar2(hex.data(), static_cast<int>(hex.size()));
  for (auto _ : state) {
    anchor += TimeMemcpy(hex, scratch);
    auto start = Clock::now();
    unsigned char* bytes = LUIndexing::convertHexaToChar2(hex.data(), static_cast<int>(hex.size()));
    benchmark::DoNotOptimize(bytes);
    benchmark::ClobberMemory();
    double t = Seconds(start, Clock::now());
    delete[] bytes;
    codec += t;
    state.SetIterationTime(t);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.SetLabel("hex decode of 64 MiB of text against memcpy of it");
  Report(state, anchor / codec, 0.3, static_cast<double>(state.iterations() * kSize), codec);
}

// libcurl's escaping of the text fed in 1 MiB pieces, gathered into one text.
double TimeCurlEscape(CURL* curl, const std::string& text) {
  auto start = Clock::now();
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t at = 0; at < text.size(); at += kPiece) {
    char* piece = curl_easy_escape(curl, text.data() + at, static_cast<int>(std::min(kPiece, text.size() - at)));
    if (!piece) std::abort();
    out += piece;
    curl_free(piece);
  }
  benchmark::DoNotOptimize(out.data());
  return Seconds(start, Clock::now());
}

void BM_UrlEncode(benchmark::State& state) {
  const VOKUnicodeString& text = UnicodeText();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  double codec = 0, anchor = 0;
  TimeCurlEscape(curl, Text());
  LUIndexing::encodeURL(text);
  for (auto _ : state) {
    anchor += TimeCurlEscape(curl, Text());
    auto start = Clock::now();
    VOKUnicodeString encoded = LUIndexing::encodeURL(text);
    benchmark::DoNotOptimize(encoded.ConvertToChar());
    double t = Seconds(start, Clock::now());
    codec += t;
    state.SetIterationTime(t);
  }
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
  state.SetLabel("URL encode against libcurl escaping in 1 MiB pieces");
  Report(state, anchor / codec, 12.0, static_cast<double>(state.iterations() * kSize), codec);
}

void BM_UrlDecode(benchmark::State& state) {
  const VOKUnicodeString& text = UnicodeText();
  const VOKUnicodeString encoded = LUIndexing::encodeURL(text);
  const double encodedBytes = static_cast<double>(encoded.GetLengthInByte());
  double decodeTime = 0, encodeTime = 0;
  LUIndexing::decodeURL(encoded);
  for (auto _ : state) {
    auto start = Clock::now();
    VOKUnicodeString again = LUIndexing::encodeURL(text);
    benchmark::DoNotOptimize(again.ConvertToChar());
    encodeTime += Seconds(start, Clock::now());

    start = Clock::now();
    VOKUnicodeString decoded = LUIndexing::decodeURL(encoded);
    benchmark::DoNotOptimize(decoded.ConvertToChar());
    double t = Seconds(start, Clock::now());
    decodeTime += t;
    state.SetIterationTime(t);
  }
  const double n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(n * encodedBytes));
  state.SetLabel("URL decode of the encoded text against URL encode, bytes of input per second");
  double ratio = (n * encodedBytes / decodeTime) / (n * kSize / encodeTime);
  Report(state, ratio, 1.0, n * encodedBytes, decodeTime);
}

BENCHMARK(BM_HexEncode)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexDecode)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrlEncode)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrlDecode)->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Freed blocks stay in the heap for the next iteration (see the top of the file).
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
