// Discovery speed: getAppServerURL on a 1 MiB service list served on 127.0.0.1,
// measured beside a plain libcurl GET of the same list in the same run (target:
// ratio at most 1.2), plain and chunked; and extractURL's search of that list
// (target: at least 500 MB/s).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LUIndexingInspector.h"
#include "StandaloneHost.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRatioTarget = 1.2;
constexpr double kSearchTargetMBps = 500.0;
constexpr const char* kServicesPath = "/resources/AppsMngt/api/v1/services";

// About 1 MiB of services; the one searched for comes last, so the whole list is searched.
std::string MakeServiceList(const std::string& base) {
  std::string list = "{\"services\":[";
  int n = 0;
  // Stopping 200 bytes short leaves room for one more generated entry, about 100 bytes, and the
  // closing one, about 70, so the text ends just under 1 MiB.
  while (list.size() < (1u << 20) - 200) {
    list += "{\"id\":\"app" + std::to_string(n) + "\",\"name\":\"Application " + std::to_string(n) +
            "\",\"url\":\"https://apps.example/tenant/app" + std::to_string(n) + "/index.html\"},";
    ++n;
  }
  // Each generated entry ends in a comma, so this one can follow directly and close the array as
  // valid JSON.
  list += "{\"id\":\"lumen\",\"name\":\"Lumen\",\"url\":\"" + base + "/lumen/\"}]}";
  return list;
}

// The handlers read _list on the server's own threads without a lock. That holds because the list
// is complete before _thread starts and does not change afterwards.
class ListServer {
 public:
  ListServer() {
    // Binding comes first because the list embeds base(), which needs the port chosen here.
    _port = _server.bind_to_any_port("127.0.0.1");
    _list = MakeServiceList(base());
    _server.Get("/plain" + std::string(kServicesPath), [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(_list, "application/json");
    });
    _server.Get("/chunked" + std::string(kServicesPath), [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/json", [this](size_t offset, httplib::DataSink& sink) {
        // httplib calls the provider again with the offset reached so far. A list just under 1 MiB
        // goes out in 64 pieces of at most 16384 bytes, and the call after the last piece ends the
        // body with done().
        if (offset >= _list.size()) {
          sink.done();
          return true;
        }
        size_t count = std::min<size_t>(16384, _list.size() - offset);
        return sink.write(_list.data() + offset, count);
      });
    });
    // listen_after_bind blocks until stop() is called, so it needs a thread of its own.
    _thread = std::thread([this] { _server.listen_after_bind(); });
  }
  ~ListServer() {
    // stop() has to precede join(), which would otherwise wait forever; destroying a thread still
    // joinable would end the program.
    _server.stop();
    _thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }
  const std::string& list() const { return _list; }

 private:
  httplib::Server _server;
  int _port = 0;
  std::string _list;
  std::thread _thread;
};

// Built on first use and shared by all the benchmarks here, so port and list stay the same for the
// whole run.
ListServer& Server() {
  static ListServer server;
  return server;
}

// libcurl's write callback: returning any count other than the one received would abort the
// transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The anchor: one plain GET with a fresh handle and a fresh string, as the library makes a
// fresh client per call.
bool PlainCurlGet(const std::string& url, size_t& received) {
  std::string body;
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  // Keeps libcurl from using signals, as the server's threads run in this same process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  received = body.size();
  benchmark::DoNotOptimize(body.data());
  // An HTTP error status also gives CURLE_OK here, so the caller compares the received size with
  // the list's as well.
  return code == CURLE_OK;
}

void Discovery(benchmark::State& state, const char* kind) {
  ListServer& server = Server();
  std::string root = server.base() + "/" + kind;
  VOKStandalone::SetStartupArgument("Url", root);
  LUIndexing indexing;
  indexing.setAppContext("LumenSearchCmd");
  // The address comes from the list entry, built on base() and not on root, so it is the same for
  // both kinds.
  std::string expected = server.base() + "/lumen/?embeddedProfileId=ZELOSR2&_context=orb";
  size_t anchorBytes = 0;
  double library = 0, anchor = 0;
  bool ok = true;
  bool libraryFirst = true;
  for (auto _ : state) {
    // Alternate the order, so that neither side always meets a server just woken by the other.
    VOKUnicodeString url;
    int code = 0;
    bool got = false;
    for (int side = 0; side < 2; ++side) {
      // With libraryFirst true, side 0 is the library and side 1 curl; with false they swap.
      // Either way each runs once per round.
      bool runLibrary = (side == 0) == libraryFirst;
      auto t0 = Clock::now();
      if (runLibrary)
        code = LUIndexingInspector::GetAppServerURL(indexing, url);
      else
        got = PlainCurlGet(root + kServicesPath, anchorBytes);
      double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
      (runLibrary ? library : anchor) += elapsed;
    }
    libraryFirst = !libraryFirst;
    // One wrong answer in any round fails the whole run.
    ok = ok && code == 0 && expected == url.ConvertToChar() && got && anchorBytes == server.list().size();
  }
  if (!ok) state.SkipWithError("discovery or the anchor GET did not give the expected answer");
  // Both sums cover the same number of rounds, so their ratio equals the ratio of the means.
  double ratio = anchor > 0 ? library / anchor : 0;
  state.counters["list_bytes"] = static_cast<double>(server.list().size());
  state.counters["library_ms"] = benchmark::Counter(library * 1e3 / state.iterations());
  state.counters["curl_ms"] = benchmark::Counter(anchor * 1e3 / state.iterations());
  state.counters["ratio"] = ratio;
  state.counters["ratio_target"] = kRatioTarget;
  state.counters["target_met"] = ratio <= kRatioTarget ? 1 : 0;
  state.SetLabel(ratio <= kRatioTarget ? "target met (ratio <= 1.2)" : "target MISSED (ratio > 1.2)");
}

void BM_DiscoveryPlain(benchmark::State& state) { Discovery(state, "plain"); }
void BM_DiscoveryChunked(benchmark::State& state) { Discovery(state, "chunked"); }

void BM_ExtractURL(benchmark::State& state) {
  const std::string& list = Server().list();
  LUIndexing indexing;
  VOKUnicodeString appId("lumen"), appName("Lumen");
  double seconds = 0;
  bool ok = true;
  for (auto _ : state) {
    // A fresh list text each time, as discovery builds one per call.
    VOKUnicodeString services;
    // The conversion stays outside t0 and t1, so MB_per_s covers the search alone, while the
    // benchmark's own time per iteration includes it.
    services.BuildFromUTF8(list.data(), list.size());
    VOKUnicodeString url;
    auto t0 = Clock::now();
    int code = LUIndexingInspector::ExtractURL(indexing, services, appId, appName, url);
    auto t1 = Clock::now();
    seconds += std::chrono::duration<double>(t1 - t0).count();
    ok = ok && code == 0 && !url.IsEmpty();
    benchmark::DoNotOptimize(url);
  }
  if (!ok) state.SkipWithError("extractURL did not find the service");
  // MB means 10^6 bytes: 1,048,500 bytes searched 1000 times in 2 s give about 524 MB/s.
  double mbps = seconds > 0 ? static_cast<double>(list.size()) * state.iterations() / seconds / 1e6 : 0;
  state.counters["MB_per_s"] = mbps;
  state.counters["target_MB_per_s"] = kSearchTargetMBps;
  state.counters["target_met"] = mbps >= kSearchTargetMBps ? 1 : 0;
  state.SetLabel(mbps >= kSearchTargetMBps ? "target met (>= 500 MB/s)" : "target MISSED (< 500 MB/s)");
}

// The framework may call the function several times with growing iteration counts to reach one
// second, which is why the sums are locals that restart at zero.
BENCHMARK(BM_DiscoveryPlain)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DiscoveryChunked)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExtractURL)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
