// lusearch demo: the three flows on the built-in samples, checked against what
// the library computes in this process for the same sample data.
#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "PLMBasicFileUtilities.h"
#include "PLMHoleSpec.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKDocument.h"
#include "VOKMathBox.h"

namespace {

// The separator that the platform's paths never show.
const char kOtherSeparator = VOK_PATH_SEPARATOR[0] == '\\' ? '/' : '\\';

const std::string kSamples = std::string(LUU_SOURCE_DIR) + "/tools/lusearch/samples";

luutest::ProgramResult Demo(const std::vector<std::string>& arguments) {
  return luutest::RunProgram(LUSEARCH_PATH, arguments, {}, {"LU_Verbose", "LU_FakeServer", "LU_DebugDataflow"});
}

// The bytes of the one entry of a zip archive.
std::string OnlyEntry(const std::string& archive, std::string& name) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  // The null check comes first, because the entries can be counted only on an open archive. Each
  // failure gives an empty string, which the caller rejects before it compares anything.
  if (!zip || zip_get_num_entries(zip, 0) != 1) {
    if (zip) zip_discard(zip);
    return "";
  }
  zip_stat_t info;
  zip_stat_index(zip, 0, 0, &info);
  // Copied while the archive is open, as the name belongs to the archive and goes with it.
  name = info.name;
  std::string bytes(info.size, '\0');
  zip_file_t* file = zip_fopen_index(zip, 0, 0);
  // An entry that cannot be opened counts as -1 bytes, which never equals the size below, so it
  // ends in the same empty result as a short read.
  zip_int64_t n = file ? zip_fread(file, &bytes[0], info.size) : -1;
  if (file) zip_fclose(file);
  zip_discard(zip);
  return n == static_cast<zip_int64_t>(info.size) ? bytes : "";
}

class LusearchDemoTest : public luutest::HostTest {};

TEST_F(LusearchDemoTest, ReportMatchesWhatTheLibraryComputesForTheSamples) {
  luutest::ProgramResult r = Demo({"demo", "--json", "--keep"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Parsing without exceptions: bad output gives a discarded value, and the test can then show the
  // text that was printed.
  nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.out;
  std::string scratch = report["scratch"];
  luutest::TempDir cleanup;  // the kept directory goes at the end of the test
  // From here on the paths in the report no longer exist under their printed names; files are
  // reached by putting the new directory in place of the old one.
  std::filesystem::rename(luutest::FsPath(scratch), luutest::FsPath(cleanup / "demo"));
  std::string kept = cleanup / "demo";

  // 1. The fake server gives the simulator in both applications, in the wider window.
  const std::string simulator = std::string("http://") + LUU_INTERNAL_SEARCH_HOST + "/simulators/lumen2.php";
  for (const char* app : {"lumen", "merkat"}) {
    EXPECT_EQ(report["pages"][app]["url"], simulator) << app;
    EXPECT_EQ(report["pages"][app]["code"], 0) << app;
    EXPECT_EQ(report["pages"][app]["window"], nlohmann::json::array({800, 785})) << app;
  }

  // 2. The library's own derivation of the same sample part.
  VOKUnicodeString repository = (_temp / "repository").c_str();
  LUIndexing indexing(repository);
  VOKDocument* document = new VOKDocument((kSamples + "/plate-with-holes.stp").c_str());
  VOKUnicodeString runArgument, name = "plate-with-holes.stp";
  ASSERT_EQ(indexing.deriveData(runArgument, document, name), 0);
  // The reference can go once the derivation is done: the specs and the query below are read from
  // the indexing object.
  document->Release();
  LULightSpecs specs;
  ASSERT_EQ(indexing.getSpecs(specs), 0);
  const nlohmann::json& shown = report["search"]["specs"];
  const VOKMathPoint& low = specs.getBB().GetLow();
  const VOKMathPoint& high = specs.getBB().GetHigh();
  // The report gives an origin and a size where the library gives two corners. Corners at x = 10
  // and x = 110 must show as origin 10 and size 100.
  EXPECT_NEAR(shown["box"]["origin"][0].get<double>(), low.GetX(), 1e-9);
  EXPECT_NEAR(shown["box"]["size"][0].get<double>(), high.GetX() - low.GetX(), 1e-9);
  EXPECT_NEAR(shown["box"]["size"][1].get<double>(), high.GetY() - low.GetY(), 1e-9);
  EXPECT_NEAR(shown["box"]["size"][2].get<double>(), high.GetZ() - low.GetZ(), 1e-9);
  const VOKListValPLMHoleSpec& holes = specs.getHoleConfig().getHoleList();
  ASSERT_EQ(shown["holes"].size(), static_cast<size_t>(holes.Size()));
  // Without this the loop below would pass with nothing compared.
  ASSERT_GT(holes.Size(), 0);
  // The library's list counts from 1 and the JSON array from 0, so hole 1 is compared with element
  // 0.
  for (int i = 1; i <= holes.Size(); ++i) {
    EXPECT_NEAR(shown["holes"][i - 1]["diameter"].get<double>(), holes[i]._diameter, 1e-9);
    EXPECT_NEAR(shown["holes"][i - 1]["depth"].get<double>(), holes[i]._depth, 1e-9);
  }
  VOKUnicodeString query;
  ASSERT_EQ(indexing.getJSONQuery(query), 0);
  // Compared as parsed JSON, so spacing and the order of keys make no difference.
  EXPECT_EQ(report["search"]["signature"]["query"], nlohmann::json::parse(query.ConvertToChar()));
  EXPECT_EQ(report["search"]["upload"]["key"], "UPLOAD_META");

  // 3. The imported model file is the sample archive's part, byte for byte.
  std::string entryName;
  std::string expected = OnlyEntry(kSamples + "/catalogue-part.zip", entryName);
  ASSERT_FALSE(expected.empty());
  std::string model = report["import"]["modelFile"];
  ASSERT_EQ(model.rfind(scratch, 0), 0u) << "the demo writes only in its own directory: " << model;
  EXPECT_EQ(luutest::FsPath(model).filename().u8string(), entryName);
  EXPECT_EQ(model.find(kOtherSeparator), std::string::npos) << model;
  // The model path has the old directory as its start, as checked above. What follows that start
  // is appended to the new place.
  EXPECT_EQ(luutest::ReadFile(kept + model.substr(scratch.size())), expected);
}

TEST_F(LusearchDemoTest, TextReportShowsTheThreeFlowsAndRemovesWhatItWrote) {
  luutest::ProgramResult r = Demo({"demo"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress when standard error is not a terminal";
  for (const char* heading :
       {"1. Opening the search page", "2. Searching from the selected part (plate-with-holes.stp)",
        "3. Importing a catalogue part", "removed everything the demo wrote"})
    EXPECT_NE(r.out.find(heading), std::string::npos) << heading << "\n" << r.out;
  // The line end closes the number, so 40 holes would not pass for 4.
  EXPECT_NE(r.out.find("   holes: 4\n"), std::string::npos) << r.out;
  size_t at = r.out.find("model file ");
  ASSERT_NE(at, std::string::npos);
  // The label is 11 characters long, its last space included; the path is read from there up to
  // the next space.
  std::string model = r.out.substr(at + 11, r.out.find(' ', at + 11) - at - 11);
  EXPECT_FALSE(std::filesystem::exists(luutest::FsPath(model))) << model;
  // Shown with the platform's separator alone (on Windows never ".../area\\...").
  EXPECT_EQ(model.find(kOtherSeparator), std::string::npos) << model;
}

}  // namespace
