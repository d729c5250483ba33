// lusearch serve's search: one query of the search page, end to end (the HTTP
// request to the server on 127.0.0.1, the signature query read, the ranking
// unit's scan of the catalogue held in memory, the answer of the 20 nearest),
// against 10,000 and 1,000,000 parts with synthetic descriptors; the selected
// part's derivation is not in it. The target: at most 50 ms for 1,000,000.
// And, for information, the search page's load in headless chromium with the
// 20 previews of its results, as the browser's own timing reports it: when
// the previews are first made by the part reader, and when the index gives
// them back.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Browser.h"
#include "RankedCatalogue.h"
#include "Security.h"
#include "ServeProcess.h"
#include "Site.h"
#include "TestSupport.h"

namespace {

typedef std::chrono::steady_clock Clock;
constexpr double kQueryTargetMs = 50;
constexpr int kBases = 64;

// A signature query as the signature component writes one, with made-up numbers: a view
// descriptor, a D2 histogram, the principal frame's extents and sections, area and volume.
std::string SyntheticSignature(std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<double> unit(0.05, 1.0);
  nlohmann::json views = nlohmann::json::array();
  for (int i = 0; i < luu_ranking::kViewDirections * luu_ranking::kViewFeatures; ++i) views.push_back(byte(random));
  nlohmann::json histogram = nlohmann::json::array();
  std::vector<double> mass(luu_ranking::kD2Bins);
  double total = 0;
  for (double& m : mass) total += (m = unit(random));
  for (double m : mass) histogram.push_back(m / total);
  const double a = 10 + 90 * unit(random), b = a * unit(random), c = b * unit(random);
  nlohmann::json signature = {
      {"kind", "D2"},
      {"version", 1},
      {"d2",
       {{"bins", luu_ranking::kD2Bins}, {"maxDistance", std::sqrt(a * a + b * b + c * c)}, {"histogram", histogram}}},
      {"views",
       {{"version", 1},
        {"directions", luu_ranking::kViewDirections},
        {"featuresPerView", luu_ranking::kViewFeatures},
        {"features", views}}},
      {"frame", {{"version", 1}, {"extents", {a, b, c}}, {"sections", {{b, c}, {a, c}, {a, b}}}}},
      {"area", 2 * (a * b + b * c + a * c)},
      {"volume", a * b * c * 0.7}};
  return nlohmann::json({{"signature", signature}}).dump();
}

// The search page's request as the page sends it, with the site that answers it.
struct SearchSite {
  lusearch::serve::MemoryParts parts;
  std::unique_ptr<lusearch::serve::Site> site;
  httplib::Server server;
  std::thread listener;
  int port = 0;
  std::string token;
  std::vector<std::string> queries;

  bool Fill(size_t count) {
    std::mt19937 random(7);
    std::vector<luu_ranking::Features> bases;
    for (int i = 0; i < kBases; ++i) {
      queries.push_back(SyntheticSignature(random));
      luu_ranking::Features f;
      lusearch::serve::RankQuery query;
      query.signature = queries.back();
      std::string error;
      if (!lusearch::serve::QueryFeatures(query, f, error)) return false;
      bases.push_back(f);
    }
    // Each part is a base changed a little, so that no two are alike.
    std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
    for (size_t i = 0; i < count; ++i) {
      luu_ranking::Features f = bases[i % kBases];
      for (float& v : f.box) v += jitter(random);
      f.area += jitter(random);
      for (int k = 0; k < 8; ++k) {
        uint8_t& v = f.views[random() % f.views.size()];
        v = static_cast<uint8_t>(std::min(255, std::max(0, v + static_cast<int>(random() % 9) - 4)));
      }
      lusearch::serve::PartInfo part;
      part.id = static_cast<long long>(i + 1);
      part.name = "part-" + std::to_string(i + 1) + ".stp";
      part.format = "STEP";
      part.holesKnown = true;
      for (int k = 0; k < 3; ++k) part.box[k] = std::exp(f.box[k]);
      if (!parts.Catalogue().Add(part, &f)) return false;
    }
    parts.Catalogue().Ready();
    return true;
  }

  bool Start() {
    lusearch::serve::SiteSettings settings;
    settings.token = token = "0123456789abcdef0123456789abcdef";
    site.reset(new lusearch::serve::Site(parts, settings));
    site->Install(server);
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
    site->SetPort(port);
    listener = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  ~SearchSite() {
    server.stop();
    if (listener.joinable()) listener.join();
  }
};

void Query(benchmark::State& state, size_t count, double targetMs) {
  SearchSite site;
  if (!site.Fill(count) || !site.Start()) {
    state.SkipWithError("the catalogue or the server could not be made");
    return;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(site.port);
  httplib::Client client("127.0.0.1", site.port);
  client.set_default_headers(
      {{"Cookie", lusearch::serve::TokenCookieName(site.port) + "=" + site.token}, {"Origin", origin}});
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as a browser sends: no wait between the header and the body
  std::vector<std::string> bodies;
  for (const std::string& query : site.queries)
    bodies.push_back(nlohmann::json({{"query", query}, {"top", 20}}).dump());
  size_t q = 0;
  double total = 0, server = 0;
  bool ok = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r = client.Post("/api/search", bodies[q++ % bodies.size()], "application/json");
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    ok = ok && r && r->status == 200;
    if (!ok) continue;
    const nlohmann::json answer = nlohmann::json::parse(r->body);
    ok = answer["results"].size() == 20;
    server += answer["milliseconds"].get<double>();
  }
  if (!ok) {
    state.SkipWithError("a search failed");
    return;
  }
  const double ms = total * 1e3 / state.iterations();
  state.counters["query_ms"] = ms;
  state.counters["parts"] = static_cast<double>(count);
  state.counters["server_ms"] = server / state.iterations();
  if (targetMs > 0) {
    state.counters["query_ms_target"] = targetMs;
    state.counters["query_ms_met"] = ms <= targetMs ? 1 : 0;
    state.SetLabel("target: at most 50 ms end to end for 1,000,000 parts");
  } else {
    state.SetLabel("information only");
  }
}

void BM_SearchRequest10000(benchmark::State& state) { Query(state, 10000, 0); }
void BM_SearchRequest1000000(benchmark::State& state) { Query(state, 1000000, kQueryTargetMs); }

// The search page opened on a catalogue part (the catalogue page's "Find similar parts"): its
// load until the 20 previews of the results are drawn, twice.
void BM_SearchPageWith20Previews(benchmark::State& state) {
  const std::string reason = luutest::BrowserSkipReason();
  if (!reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  luutest::TempDir temp;
  luutest::ServeProcess serve(temp.path(), {"--index", temp / "index.sqlite"});
  std::string error;
  std::unique_ptr<luutest::Browser> browser = luutest::Browser::Start(temp.path(), error);
  if (!serve.ready() || !browser) {
    state.SkipWithError(("cannot start lusearch serve or the browser: " + error).c_str());
    return;
  }
  auto list = serve.Client()->Get("/api/parts?limit=1&name=flange");
  const long long part = list ? nlohmann::json::parse(list->body)["parts"][0]["id"].get<long long>() : 0;
  browser->SetWindowSize(1440, 1000);
  double first = 0, again = 0, previews = 0, derivation = 0;
  int round = 0;
  for (auto _ : state) {
    // A page of its own each round: nothing kept by the page itself.
    browser->Navigate("about:blank");
    browser->Navigate(serve.searchPage() + "#part=" + std::to_string(part));
    const bool drawn = browser->WaitForScript("document.querySelectorAll('#results img.thumb.drawn').length === 20",
                                              std::chrono::seconds(120));
    const nlohmann::json timing = browser->Execute(
        "const previews = performance.getEntriesByType('resource').filter(e => e.name.includes('/preview'));"
        "const select = performance.getEntriesByType('resource').find(e => e.name.includes('/api/select'));"
        "return {now: performance.now(), previews: Math.max(0, ...previews.map(e => e.responseEnd)),"
        " select: select ? select.responseEnd - select.startTime : 0};");
    if (!drawn || !timing.is_object()) {
      state.SkipWithError("the page did not draw its 20 previews");
      return;
    }
    (round++ == 0 ? first : again) = timing["now"].get<double>();
    if (round == 1) {
      previews = timing["previews"].get<double>();
      derivation = timing["select"].get<double>();
    }
  }
  state.counters["load_ms"] = first;
  state.counters["previews_ms"] = previews;
  state.counters["again_ms"] = again;
  state.counters["select_ms"] = derivation;
  state.SetLabel(
      "information: first load (previews made by the part reader), again (kept in the index); select: the query "
      "flow on the part");
}

BENCHMARK(BM_SearchRequest10000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchRequest1000000)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchPageWith20Previews)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
