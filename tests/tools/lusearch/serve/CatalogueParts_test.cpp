// lusearch serve's catalogue: the index that `lusearch index` keeps, brought up
// to date at start, its previews kept in the index, and the ranking of the
// search page against it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "../ServeProcess.h"
#include "CatalogueFiles.h"
#include "CatalogueIndex.h"
#include "TestParts.h"
#include "TestSupport.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

// Each test drives a real lusearch serve process over a small folder of parts and one index file.
// SetUp writes two STEP files and one STL mesh; Start runs the server on them, Get, Post and IdOf
// talk to it over HTTP, and Stop ends it. The folder and the index outlive a Stop, so a test that
// calls Start again sees what the earlier run left, along with any file it rewrote in between. A
// test that opens the index itself, or runs another program on it, calls Stop first.
class ServeCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    luutest::SilenceOpenCascade();
    std::filesystem::create_directories(luutest::FsPath(_parts));
    ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoles().shape, _parts + "/plate.stp"));
    ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(40, 20, 8), _parts + "/block.stp"));
    ASSERT_TRUE(luutest::WriteStl(luutest::MakeBox(30, 30, 5), _parts + "/tile.stl", false));
  }

  // Every run gets the same folder and index, so a second call in one test is a restart and not a
  // fresh catalogue. Words in `more` go after the fixed options.
  void Start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> words = {"--catalogue", _parts, "--index", _index};
    words.insert(words.end(), more.begin(), more.end());
    _serve.reset(new luutest::ServeProcess(_temp.path(), words));
    ASSERT_TRUE(_serve->ready()) << _serve->out() << _serve->err();
  }

  // Ends the run as Ctrl-C does (the index is then closed and consistent).
  void Stop() {
#ifdef _WIN32
    _serve->Signal(0);
#else
    EXPECT_EQ(_serve->Signal(SIGINT), 0) << _serve->err();
#endif
    _serve.reset();
  }

  // gtest's ASSERT macros work only in functions that return void, so failures here are recorded
  // with EXPECT and the caller gets a null value if no answer came. The `false` makes a body that
  // is not JSON parse to a discarded value instead of throwing.
  nlohmann::json Get(const std::string& path) {
    auto r = _serve->Client()->Get(path.c_str());
    EXPECT_TRUE(r) << path;
    if (!r) return nlohmann::json();
    EXPECT_EQ(r->status, 200) << path << ": " << r->body;
    return nlohmann::json::parse(r->body, nullptr, false);
  }

  nlohmann::json Post(const std::string& path, const nlohmann::json& body, int status = 200) {
    auto r = _serve->Client()->Post(path.c_str(), body.dump(), "application/json");
    EXPECT_TRUE(r) << path;
    if (!r) return nlohmann::json();
    EXPECT_EQ(r->status, status) << path << ": " << r->body;
    return nlohmann::json::parse(r->body, nullptr, false);
  }

  // Tests look ids up by file name, so they need not assume how the index numbers its parts. When
  // the name is missing the test is marked failed and 0 comes back.
  long long IdOf(const std::string& name) {
    nlohmann::json list = Get("/api/parts?limit=200");
    for (const nlohmann::json& part : list["parts"])
      if (part["name"] == name) return part["id"].get<long long>();
    ADD_FAILURE() << "no part named " << name << " in " << list.dump();
    return 0;
  }

  // Paths as lusearch names them (on Windows with backslashes).
  static std::string Shown(const std::string& path) { return catalogue::files::AbsolutePath(path); }

  // `total` is given apart from `counts` because it can't be read off any single count: it covers
  // new, changed and unchanged parts, but neither removed nor failed ones.
  std::string Expected(const std::string& counts, int total) const {
    return "index: " + Shown(_index) + "\nparts: " + counts + "\ntotal: " + std::to_string(total) + " parts indexed\n";
  }

  // Order matters here: `_parts` and `_index` are built from `_temp`, so it has to be declared
  // first. `_serve` comes last and is therefore destroyed first, before the directory its process
  // works in.
  luutest::TempDir _temp;
  const std::string _parts = _temp / "parts";
  const std::string _index = _temp / "index.sqlite";
  std::unique_ptr<luutest::ServeProcess> _serve;
};

TEST_F(ServeCatalogue, IndexesItsFoldersAtStartIntoTheIndexThatLusearchIndexKeeps) {
  Start();
  // Only the start of the output is compared, because the server prints lines of its own after the
  // index report.
  EXPECT_EQ(_serve->out().substr(0, Expected("3 new, 0 changed, 0 unchanged, 0 removed, 0 failed", 3).size()),
            Expected("3 new, 0 changed, 0 unchanged, 0 removed, 0 failed", 3));
  nlohmann::json list = Get("/api/parts");
  ASSERT_EQ(list["total"], 3);
  std::vector<std::string> names;
  for (const nlohmann::json& part : list["parts"]) names.push_back(part["name"]);
  // The list comes sorted by name, and the checks by position below depend on that: 0 is the
  // block, 1 the plate, 2 the mesh.
  EXPECT_EQ(names, (std::vector<std::string>{"block.stp", "plate.stp", "tile.stl"}));
  EXPECT_EQ(list["parts"][0]["format"], "STEP");
  EXPECT_EQ(list["parts"][0]["holes"], 0);
  EXPECT_EQ(list["parts"][1]["holes"], luutest::MakePlateWithHoles().holes.size());
  // A mesh knows no holes: not none, unknown.
  EXPECT_EQ(list["parts"][2]["format"], "STL");
  EXPECT_TRUE(list["parts"][2]["holes"].is_null());
  Stop();

  // The same file, brought up to date by `lusearch index` as by serve.
  luutest::ProgramResult r = luutest::RunProgram(LUSEARCH_PATH, {"index", _parts, "--index", _index},
                                                 {{"LUU_TEMPORARY_AREA", _temp / "area"}}, luutest::SystemVariables());
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // Here the whole output has to match. Three unchanged parts show that the command recognises the
  // entries the server wrote and derives none of them again.
  EXPECT_EQ(r.out, Expected("0 new, 0 changed, 3 unchanged, 0 removed, 0 failed", 3));

  // A change is taken at the next start: one part changed, one removed, one new, one that fails.
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(60, 20, 8), _parts + "/block.stp"));
  std::filesystem::remove(luutest::FsPath(_parts + "/tile.stl"));
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(3, 2), _parts + "/grid.stp"));
  luutest::WriteFile(_parts + "/notes.stp", "not a part\n");
  Start();
  // The plate is the one left unchanged. The total stays 3: three parts before, less the tile,
  // plus the grid, while notes.stp fails and is not counted.
  const std::string out = _serve->out();
  EXPECT_EQ(out.substr(0, out.find("lusearch serve:")),
            "index: " + Shown(_index) + "\nfailed: " + catalogue::files::Quoted(Shown(_parts + "/notes.stp")) +
                " could not be derived: not a part file (neither a STEP file nor an STL mesh) (derivation code 2)\n"
                "parts: 1 new, 1 changed, 1 unchanged, 1 removed, 1 failed\ntotal: 3 parts indexed\n");
  list = Get("/api/parts");
  ASSERT_EQ(list["total"], 3);
  EXPECT_EQ(list["parts"][0]["name"], "block.stp");
  // The block was 40 long at the first start, so 60 shows that its entry was derived again from
  // the new file.
  EXPECT_NEAR(list["parts"][0]["box"][0].get<double>(), 60, 1e-6);
  EXPECT_EQ(list["parts"][1]["name"], "grid.stp");
}

TEST_F(ServeCatalogue, APreviewIsMadeOnceAndKeptInTheIndex) {
  Start();
  // This id is used across both restarts below, so the part has to keep it even after its file is
  // rewritten.
  const long long plate = IdOf("plate.stp");
  auto first = _serve->Client()->Get(("/api/parts/" + std::to_string(plate) + "/preview").c_str());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(first->get_header_value("Content-Type"), "model/gltf-binary");
  // A binary glTF file opens with these four bytes.
  EXPECT_EQ(first->body.substr(0, 4), "glTF");
  Stop();

  std::string error, kept;
  bool present = false;
  {
    // The index is opened directly, in a block of its own, so that this handle is gone before the
    // server starts on the same file again.
    std::unique_ptr<catalogue::Index> index = catalogue::Index::Open(_index, catalogue::Index::Mode::kReadOnly, error);
    ASSERT_TRUE(index) << error;
    ASSERT_TRUE(index->GetPreview(plate, kept, present, error)) << error;
    EXPECT_TRUE(present);
    EXPECT_EQ(kept, first->body);
    // Only what was asked for is made.
    std::vector<catalogue::Entry> entries;
    long long total = 0;
    ASSERT_TRUE(index->List(catalogue::ListQuery(), entries, total, error)) << error;
    // Comparing the two booleans checks both sides at once: the plate must have a preview and the
    // other two must not.
    for (const catalogue::Entry& entry : entries) EXPECT_EQ(entry.hasPreview, entry.id == plate) << entry.name;
  }

  // The next run serves the kept preview; a part derived again gets a new one.
  Start();
  auto again = _serve->Client()->Get(("/api/parts/" + std::to_string(plate) + "/preview").c_str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, first->body);
  Stop();
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoleGrid(4, 4), _parts + "/plate.stp"));
  Start();
  auto changed = _serve->Client()->Get(("/api/parts/" + std::to_string(plate) + "/preview").c_str());
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body.substr(0, 4), "glTF");
  EXPECT_NE(changed->body, first->body);
}

TEST_F(ServeCatalogue, APreviewOfAFileChangedSinceItWasIndexedIsRefused) {
  Start();
  const long long block = IdOf("block.stp");
  // The file changes while the server is running, so the index still describes the 40 long block
  // when the preview is asked for.
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(70, 20, 8), _parts + "/block.stp"));
  auto r = _serve->Client()->Get(("/api/parts/" + std::to_string(block) + "/preview").c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(nlohmann::json::parse(r->body)["error"],
            "the part's file changed since it was indexed (the next start indexes it again)");
}

TEST_F(ServeCatalogue, TheSearchRanksTheCatalogueAgainstTheSelectedPart) {
  Start();
  const long long plate = IdOf("plate.stp");
  nlohmann::json selected = Post("/api/select", {{"part", plate}});
  ASSERT_TRUE(selected["query"].is_string());
  // The answer to the selection supplies all three values that a search must send back; the filter
  // and `top` requests below start from copies of this one.
  const nlohmann::json request = {
      {"query", selected["query"]}, {"upload", selected["upload"]}, {"selection", selected["selection"]["id"]}};
  nlohmann::json found = Post("/api/search", request);
  ASSERT_EQ(found["results"].size(), 3u) << found.dump();
  // The part itself first, at no distance; then the others, farther and farther.
  EXPECT_EQ(found["results"][0]["id"], plate);
  EXPECT_EQ(found["results"][0]["distance"], 0.0);
  EXPECT_EQ(found["results"][0]["similarity"], 1.0);
  // Neighbours may tie in distance, but no part other than the selected one may reach a similarity
  // of 1.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_GE(found["results"][i]["distance"].get<double>(), found["results"][i - 1]["distance"].get<double>());
    EXPECT_LT(found["results"][i]["similarity"].get<double>(), 1.0);
  }
  EXPECT_EQ(found["upload"]["key"], "UPLOAD_META");
  EXPECT_EQ(found["catalogue"], 3);

  // Filters keep what they say, and the ranking among what they keep.
  struct Case {
    const char* label;
    nlohmann::json filters;
    std::vector<std::string> names;
  };
  // With sides of 40 and 30, the block falls inside 35 to 45 and the tile outside. The name cases
  // show that letter case is ignored and that "ti" and "le" are looked for separately, since "ti
  // le" as a whole does not occur in tile.stl.
  const std::vector<Case> cases = {
      {"holes at least one", {{"holesMin", 1}}, {"plate.stp"}},
      {"no holes (a mesh's are unknown)", {{"holesMax", 0}}, {"block.stp"}},
      {"a hole diameter", {{"diameterMin", 0.1}, {"diameterMax", 1000}}, {"plate.stp"}},
      {"a box side", {{"xMin", 35}, {"xMax", 45}}, {"block.stp"}},
      {"a word of the name", {{"name", "TILE"}}, {"tile.stl"}},
      {"two words", {{"name", "ti le"}}, {"tile.stl"}},
      {"nothing passes", {{"name", "none"}}, {}},
  };
  for (const Case& c : cases) {
    nlohmann::json filtered = request;
    filtered["filters"] = c.filters;
    nlohmann::json answer = Post("/api/search", filtered);
    std::vector<std::string> names;
    for (const nlohmann::json& part : answer["results"]) names.push_back(part["name"]);
    EXPECT_EQ(names, c.names) << c.label;
  }
  nlohmann::json top = request;
  top["top"] = 1;
  EXPECT_EQ(Post("/api/search", top)["results"].size(), 1u);
}

TEST(ServeBuiltIn, WithoutFoldersServesTheBuiltInCatalogueFromItsOwnIndexFile) {
  luutest::TempDir temp;
  const std::string area = temp / "area";
  const std::string expected =
      "index: " + catalogue::files::AbsolutePath(area + "/Catalogue/built-in.sqlite") + "\nparts: ";
  // Both passes share one temporary directory, so the second finds the index and files of the
  // first. The server is local to the loop body and is gone before the next pass starts.
  for (const char* counts : {"32 new, 0 changed, 0 unchanged", "0 new, 0 changed, 32 unchanged"}) {
    luutest::ServeProcess serve(temp.path(), {});
    ASSERT_TRUE(serve.ready()) << serve.out() << serve.err();
    // Its files are written once: the next start finds them as they were.
    EXPECT_EQ(serve.out().substr(0, expected.size() + std::strlen(counts)), expected + counts);
    // The limit is well above 32, so one answer holds the whole catalogue.
    auto r = serve.Client()->Get("/api/parts?limit=200");
    ASSERT_TRUE(r);
    nlohmann::json list = nlohmann::json::parse(r->body);
    ASSERT_EQ(list["total"], 32);
    std::set<std::string> families;
    for (const nlohmann::json& part : list["parts"]) {
      const std::string name = part["name"];
      // Family names contain hyphens themselves, so the cut is at the last one:
      // "plate-4-holes-1.stp" would give "plate-4-holes".
      families.insert(name.substr(0, name.rfind('-')));
      EXPECT_EQ(part["file"], catalogue::files::AbsolutePath(area + "/BuiltInCatalogue/" + name));
    }
    EXPECT_EQ(families, (std::set<std::string>{"angle-bracket", "flange-round", "hex-nut", "pin-header-2.54mm",
                                               "plate-4-holes", "plate-6-holes", "stepped-shaft", "washer"}));
  }
  // The user's own index is left alone.
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(area + "/Catalogue/index.sqlite")));
}

}  // namespace
