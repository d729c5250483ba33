// lusearch serve's pages in a real browser (headless chromium through
// chromedriver), as a person uses them: pick a part and see the similar ones,
// upload a part, import from the catalogue and find the model file on disk;
// previews drawn, part names shown as text, no error on the console. Each test
// leaves screenshots of the pages in its output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../ServeProcess.h"
#include "Browser.h"
#include "PartGenerator.h"
#include "Png.h"
#include "TestParts.h"
#include "TestSupport.h"

namespace {

using luutest::Element;
using nlohmann::json;

// Three families of three members, and two parts whose names are markup.
const char* const kFamilies[] = {"flange-round", "pin-header-2.54", "hex-nut"};
const char kScriptName[] = "<script>.stp";
const char kImageName[] = "<img src=x onerror=document.title='hit'>.stp";

size_t FamilyIndex(const std::string& name) {
  const std::vector<luu_partgen::Family>& families = luu_partgen::Families();
  for (size_t f = 0; f < families.size(); ++f)
    if (name == families[f].name) return f;
  return families.size();
}

std::string FamilyOf(const std::string& name) { return name.substr(0, name.rfind('-')); }

class ServePages : public luutest::BrowserTest {
 protected:
  void SetUp() override {
    luutest::BrowserTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    luutest::SilenceOpenCascade();
    std::filesystem::create_directories(luutest::FsPath(_parts));
    for (const char* family : kFamilies)
      for (int member = 0; member < 3; ++member)
        ASSERT_TRUE(luu_partgen::WriteMember(FamilyIndex(family), member,
                                             _parts + "/" + family + "-" + std::to_string(member + 1) + ".stp"));
    ASSERT_TRUE(luu_partgen::WriteMember(FamilyIndex("washer"), 0, _parts + "/" + kScriptName));
    ASSERT_TRUE(luu_partgen::WriteMember(FamilyIndex("washer"), 1, _parts + "/" + kImageName));
    _serve.reset(new luutest::ServeProcess(
        _temp.path(), {"--catalogue", _parts, "--index", _temp / "index.sqlite", "--out", _imports}));
    ASSERT_TRUE(_serve->ready()) << _serve->out() << _serve->err();
    ASSERT_TRUE(browser().SetWindowSize(1440, 1000));
  }

  void TearDown() override {
    if (_browser) {
      // No page may have logged an error, whatever the test did.
      std::string lines;
      for (const luutest::ConsoleEntry& e : browser().ConsoleErrors()) lines += e.source + ": " + e.message + "\n";
      EXPECT_EQ(lines, "") << "the browser's console";
    }
    luutest::BrowserTest::TearDown();
  }

  // The names of the result cards, best first.
  // (Read in one script: the list may be drawn again between two commands.)
  std::vector<std::string> Results() {
    const json names =
        browser().Execute("return [...document.querySelectorAll('#results .result-name')].map(e => e.textContent);");
    return names.is_array() ? names.get<std::vector<std::string>>() : std::vector<std::string>();
  }

  bool WaitForResults() {
    return browser().WaitForScript(
        "document.body.dataset.results !== undefined && "
        "document.querySelectorAll('#results .card').length > 0");
  }

  // Waits until every thumbnail of the list `selector` holds its drawn preview.
  bool WaitForThumbnails(const std::string& selector) {
    return browser().WaitForScript("(() => { const all = document.querySelectorAll('" + selector +
                                   " img.thumb'); return all.length > 0 && [...all].every(i => "
                                   "i.classList.contains('drawn')); })()");
  }

  // Share of the element's pixels that are clearly darker than the light backdrop: a drawn part.
  double DrawnShare(const std::string& css) {
    luutest::Image image;
    std::string error;
    if (!luutest::DecodePng(browser().ElementScreenshot(browser().Find(css)), image, error)) {
      ADD_FAILURE() << error;
      return 0;
    }
    size_t drawn = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const unsigned char* p = image.at(x, y);
        if (p[0] + p[1] + p[2] < 3 * 200) ++drawn;
      }
    return image.width > 0 && image.height > 0 ? static_cast<double>(drawn) / (image.width * image.height) : 0;
  }

  // The card of the list `list` whose part is named `name`.
  Element CardNamed(const std::string& list, const std::string& name) {
    const json index = browser().Execute(
        "return [...document.querySelectorAll(arguments[0] + ' .card')].findIndex(c => "
        "c.querySelector('.result-name').textContent === arguments[1]);",
        {list, name});
    const std::vector<Element> cards = browser().FindAll(list + " .card");
    if (!index.is_number_integer() || index.get<int>() < 0 || index.get<size_t>() >= cards.size()) {
      ADD_FAILURE() << "no card of " << name << " in " << list;
      return Element();
    }
    return cards[index.get<size_t>()];
  }

  void Save(const std::string& name) {
    EXPECT_TRUE(browser().SaveScreenshot(luutest::TestOutputDirectory() + "/" + name));
  }

  const std::string _parts = _temp / "parts";
  const std::string _imports = _temp / "imports";
  std::unique_ptr<luutest::ServeProcess> _serve;
};

TEST_F(ServePages, PickingAPartShowsItsPreviewAndTheSimilarPartsOfItsFamilyFirst) {
  ASSERT_TRUE(browser().Navigate(_serve->searchPage()));
  EXPECT_EQ(browser().Title(), "Lumen part search (local)");
  ASSERT_TRUE(browser().WaitForScript("document.querySelectorAll('#part-select option').length === 11"));
  Element option;
  for (const Element& e : browser().FindAll("#part-select option"))
    if (browser().Text(e).rfind("flange-round-2.stp", 0) == 0) option = e;
  ASSERT_TRUE(option);
  ASSERT_TRUE(browser().Click(option));
  ASSERT_TRUE(WaitForResults());
  EXPECT_EQ(browser().Text(browser().Find("#selected-name")), "flange-round-2.stp");
  std::vector<std::string> names = Results();
  ASSERT_EQ(names.size(), 11u);
  // The part itself, marked as such, then the others of its family.
  EXPECT_EQ(names[0], "flange-round-2.stp");
  EXPECT_EQ(browser().FindAll("#results .card.same").size(), 1u);
  EXPECT_EQ(FamilyOf(names[1]), "flange-round");
  EXPECT_EQ(FamilyOf(names[2]), "flange-round");
  EXPECT_EQ(browser().Text(browser().Find("#results .card .result-score")), "100 %");
  // The page received the messages of the query flow.
  EXPECT_TRUE(
      browser().WaitForScript("document.getElementById('selected-messages').textContent"
                              ".includes('UPLOAD_META')"));
  // The selected part's preview and each result's are drawn.
  ASSERT_TRUE(browser().WaitForScript("document.getElementById('selected-canvas').dataset.loaded === 'true'"));
  EXPECT_GT(DrawnShare("#selected-canvas"), 0.02);
  ASSERT_TRUE(WaitForThumbnails("#results"));
  EXPECT_GT(DrawnShare("#results .card img.thumb"), 0.02);

  // A filter narrows the list to what it keeps.
  ASSERT_TRUE(browser().SendKeys(browser().Find("#filters input[name=name]"), "nut"));
  ASSERT_TRUE(browser().Click(browser().Find("#filters button[type=submit]")));
  EXPECT_TRUE(browser().WaitUntil("the list of nuts", [&] {
    const std::vector<std::string> now = Results();
    return now.size() == 3 && FamilyOf(now[0]) == "hex-nut";
  }));
  ASSERT_TRUE(browser().Click(browser().Find("#filters button[type=reset]")));
  EXPECT_TRUE(browser().WaitUntil("the whole list again", [&] { return Results().size() == 11; }));
  ASSERT_TRUE(WaitForThumbnails("#results"));
  Save("search.png");
}

TEST_F(ServePages, AnUploadedPartIsSearchedFrom) {
  // A member of a family that the catalogue holds, but not in it.
  const std::string upload = _temp / "my-pin-header.stp";
  ASSERT_TRUE(luu_partgen::WriteMember(FamilyIndex("pin-header-2.54"), 5, upload));
  ASSERT_TRUE(browser().Navigate(_serve->searchPage()));
  ASSERT_TRUE(browser().WaitForScript("document.querySelectorAll('#part-select option').length === 11"));
  ASSERT_TRUE(browser().SetFile(browser().Find("#upload-input"), upload));
  ASSERT_TRUE(WaitForResults());
  EXPECT_EQ(browser().Text(browser().Find("#selected-name")), "my-pin-header.stp");
  const std::vector<std::string> names = Results();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(FamilyOf(names[0]), "pin-header-2.54");
  EXPECT_TRUE(browser().FindAll("#results .card.same").empty());
  ASSERT_TRUE(browser().WaitForScript("document.getElementById('selected-canvas').dataset.loaded === 'true'"));
  EXPECT_GT(DrawnShare("#selected-canvas"), 0.02);
  ASSERT_TRUE(WaitForThumbnails("#results"));
  Save("search-upload.png");
  // The file went to the server's private area under a name of its own.
  std::vector<std::string> stored;
  for (const auto& entry : std::filesystem::directory_iterator(luutest::FsPath(_temp / "area/Uploads")))
    stored.push_back(luutest::ReadFile(entry.path().string()));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], luutest::ReadFile(upload));
}

TEST_F(ServePages, ImportingFromTheCatalogueBringsBackTheModelFile) {
  ASSERT_TRUE(browser().Navigate(_serve->cataloguePage()));
  EXPECT_EQ(browser().Title(), "Merkat catalogue (local)");
  ASSERT_TRUE(browser().WaitForScript("document.body.dataset.parts === '11'"));
  EXPECT_EQ(browser().Text(browser().Find("#count")), "11 parts");
  ASSERT_TRUE(WaitForThumbnails("#grid"));
  const Element card = CardNamed("#grid", "hex-nut-3.stp");
  ASSERT_TRUE(card);
  ASSERT_TRUE(browser().Click(card));
  ASSERT_TRUE(browser().WaitForScript("document.getElementById('detail-canvas').dataset.loaded === 'true'"));
  EXPECT_EQ(browser().Text(browser().Find("#detail-name")), "hex-nut-3.stp");
  EXPECT_GT(DrawnShare("#detail-canvas"), 0.02);

  ASSERT_TRUE(browser().Click(browser().Find("#import-button")));
  ASSERT_TRUE(browser().WaitForScript("!document.getElementById('import-result').hidden"));
  const std::string model = browser().Text(browser().Find("#model-file"));
  // The model file that Download and UnzipAndReturnFile brought back, copied into the directory
  // given for imports: on disk, the part's bytes.
  EXPECT_EQ(model.compare(0, _imports.size() + 1, _imports + "/"), 0) << model;
  EXPECT_EQ(luutest::ReadFile(model), luutest::ReadFile(_parts + "/hex-nut-3.stp"));
  std::string log;
  for (const Element& e : browser().FindAll("#import-log li")) log += browser().Text(e) + "\n";
  EXPECT_NE(log.find("UnzipAndReturnFile gave the model file; the part, copied out of the temporary area, is " + model),
            std::string::npos)
      << log;
  EXPECT_NE(browser().Text(browser().Find("#status")).find("Imported hex-nut-3.stp"), std::string::npos);
  Save("catalogue.png");

  // The round trip: the imported part becomes the search's selected part.
  ASSERT_TRUE(browser().Click(browser().Find("#search-imported")));
  ASSERT_TRUE(WaitForResults());
  EXPECT_EQ(browser().Text(browser().Find("#selected-name")), "hex-nut-3.stp");
  const std::vector<std::string> names = Results();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "hex-nut-3.stp");
  ASSERT_TRUE(WaitForThumbnails("#results"));
}

TEST_F(ServePages, PartNamesThatAreMarkupShowAsText) {
  for (const std::string& page : {_serve->cataloguePage(), _serve->searchPage()}) {
    ASSERT_TRUE(browser().Navigate(page));
    const std::string title = browser().Title();
    if (page == _serve->cataloguePage()) {
      ASSERT_TRUE(browser().WaitForScript("document.body.dataset.parts === '11'"));
      ASSERT_TRUE(browser().SendKeys(browser().Find("#name-filter"), "<"));
      ASSERT_TRUE(browser().WaitForScript("document.body.dataset.parts === '2'"));
      std::vector<std::string> names;
      for (const Element& e : browser().FindAll("#grid .result-name")) names.push_back(browser().Text(e));
      EXPECT_EQ(names, (std::vector<std::string>{kImageName, kScriptName}));
      ASSERT_TRUE(WaitForThumbnails("#grid"));
      ASSERT_TRUE(browser().Click(browser().FindAll("#grid .card")[1]));
      ASSERT_TRUE(browser().WaitForScript("document.getElementById('detail-name').textContent === '" +
                                          std::string(kScriptName) + "'"));
      Save("catalogue-markup-names.png");
    } else {
      ASSERT_TRUE(browser().WaitForScript("document.querySelectorAll('#part-select option').length === 11"));
      std::vector<std::string> options;
      for (const Element& e : browser().FindAll("#part-select option")) options.push_back(browser().Text(e));
      EXPECT_EQ(options[0].rfind(kImageName, 0), 0u) << options[0];
      EXPECT_EQ(options[1].rfind(kScriptName, 0), 0u) << options[1];
      ASSERT_TRUE(browser().Click(browser().FindAll("#part-select option")[0]));
      ASSERT_TRUE(WaitForResults());
      EXPECT_EQ(browser().Text(browser().Find("#selected-name")), kImageName);
    }
    // Nothing of the names became markup: no element made from them, no handler run.
    EXPECT_EQ(browser().Execute("return document.querySelectorAll('main script, main img:not(.thumb)').length;"), 0);
    EXPECT_EQ(browser().Title(), title);
  }
}

}  // namespace
