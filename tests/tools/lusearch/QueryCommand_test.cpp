// lusearch query: the real program on a real part, checked against what the
// library computes in this process for the same part.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "LUHoleConfig.h"
#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "MetadataReader.h"
#include "PLMBasicFileUtilities.h"
#include "PLMHoleSpec.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKBaseUnknown_var.h"
#include "VOKDocument.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKMathBox.h"
#include "VOKMathTransformation.h"
#include "VOKPLMMerkatServices.h"
#include "ZipFixtures.h"
#ifdef _WIN32
#include "common/windows/StandaloneWindows.h"
#endif

namespace {

// Runs "lusearch query" on generated part files and compares its reports with values that the
// linked library computes in the test's own process. LusearchQuery writes a plate with holes and
// fixes the program's temporary area; Compute stages the same part, derives it and copies the
// results into an Expected. The report tests read the text or JSON output against that, and
// ExpectUploadFile holds the upload file against the archive left in the temporary area. Other
// tests put links, directories, size limits or broken parts in the way and check the exit status,
// the error text and what remains on disk.
const std::vector<std::string> kVariables = {"LU_Verbose", "LU_FakeServer", "LU_DebugDataflow"};

// std::getline drops the line ends and gives no extra empty line after a final one: "a\nb\n"
// yields two lines. A missing final line end therefore cannot be seen in the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbers written after the first ":" of a report line.
std::vector<double> NumbersAfterColon(const std::string& line) {
  std::vector<double> numbers;
  // Digits before the colon are labels and not values: "  axis 2: (0, 1, 0)" gives 0, 1, 0 without
  // the 2. A line without a colon gives an empty list.
  size_t colon = line.find(':');
  if (colon == std::string::npos) return numbers;
  const char* p = line.c_str() + colon + 1;
  while (*p) {
    // A sign or a point counts only when a digit follows, so dashes and full stops in words are
    // passed over. Reading p[1] stays inside the text because *p is not the terminator here.
    bool starts = std::isdigit(static_cast<unsigned char>(*p)) ||
                  ((*p == '-' || *p == '.') && std::isdigit(static_cast<unsigned char>(p[1])));
    if (!starts) {
      ++p;
      continue;
    }
    char* end = nullptr;
    // strtod also takes an exponent, so "1e-05" is one number. At least one digit is sure to be
    // read, so end lies beyond p and the loop advances.
    numbers.push_back(std::strtod(p, &end));
    p = end;
  }
  return numbers;
}

// What the library gives for the part, derived here as the command derives it.
struct Expected {
  // The box is kept as its low corner and its extent, the form in which the report shows it, and
  // not as two corners.
  double low[3], size[3];
  // Three axes of three coefficients each, followed by the translation at index 9.
  double orientation[12];
  std::vector<PLMHoleSpec> holes;
  // Tells for each axis whether the four values in sections were filled; the order there is umin,
  // vmin, umax, vmax.
  bool hasSection[3];
  double sections[3][4];
  std::string query;
};

std::string Absolute(const std::string& path) {
#ifdef _WIN32
  return path;  // the test's directories are named in full, through no link
#else
  // realpath resolves links and returns memory that must be freed. It returns null when the path
  // does not exist; the path is then used as given, and free(nullptr) does nothing.
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : path;
  free(resolved);
  return result;
#endif
}

// A path as the program shows the absolute paths it makes (with the platform's separators).
std::string Native(const std::string& path) { return luutest::FsPath(path).lexically_normal().u8string(); }

// A path as the program quotes it in its own messages (a backslash shown doubled).
std::string Quoted(const std::string& path) {
  std::string shown = "'";
  // One backslash becomes two, so a\b is shown as 'a\\b'. Other characters are copied as they are.
  for (char c : path) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return shown + "'";
}

// Makes one level only, so parents must exist. The result is false when the directory is already
// there, which lets ASSERT_TRUE prove that a test starts from a new one.
bool MakeDirectory(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::create_directory(luutest::FsPath(path));
#else
  return mkdir(path.c_str(), 0700) == 0;
#endif
}

// A symbolic link at `link` to `target` (which need not exist).
void MakeLink(const std::string& target, const std::string& link) {
  std::error_code error;
  std::filesystem::create_symlink(luutest::FsPath(target), luutest::FsPath(link), error);
  // A fatal assertion leaves only this helper and not the test that called it. A caller that
  // cannot go on without the link has to wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_FALSE(error) << link << ": " << error.message();
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status looks at the name itself and does not follow it, so a dangling link counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(luutest::FsPath(path), ignored));
}

class LusearchQuery : public luutest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Resolved, as the program's own absolute paths are.
    _root = Absolute(_temp.path());
    // Only named here and not created. The program receives it as its temporary area and puts the
    // repository and its archive there.
    _area = _root + "/program-area";
    _part = _root + "/plate.step";
    // A fatal failure in SetUp keeps the test body from running, so no test works without its part
    // file.
    ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoles().shape, _part));
  }

  luutest::ProgramResult Lusearch(const std::vector<std::string>& arguments) {
    // The area is passed for this run alone. Tests that need another area or more variables call
    // RunProgram themselves.
    return luutest::RunProgram(LUSEARCH_PATH, arguments, {{"LUU_TEMPORARY_AREA", _area}}, kVariables);
  }

  // Stages the part as the product, follows the selection to its occurrence and then to its
  // document, derives the data and copies the results out. The checks are EXPECT and not ASSERT
  // because a fatal assertion cannot be used in a function that returns a value.
  Expected Compute(const std::string& path) {
    Expected e{};
    EXPECT_NE(VOKStandalone::StageSinglePartProduct(path), nullptr);
    {
      // These handles and the indexing object live in an inner block, so they are gone before
      // ClearProduct takes the product down.
      VOKBaseUnknown_var selected;
      VOKIPLMNavRepOccurrence_var repOcc;
      VOKDocument* document = nullptr;
      EXPECT_EQ(VOKPLMMerkatServices::RetrieveSelectedElementFromCSO(VOKString("MainViewer_CtxId"), selected), S_OK);
      EXPECT_EQ(VOKPLMMerkatServices::RetrieveRepOcc(selected, repOcc), S_OK);
      EXPECT_EQ(VOKPLMMerkatServices::RetrieveDocFromRepOcc(repOcc, document), S_OK);
      // The document is dereferenced below, so a null one ends the work here. The caller then gets
      // the zeroed Expected, and the failed checks above have already marked the test.
      if (!document) return e;
      LUIndexing indexing;
      // The command name that the text report shows for the application lumen. The JSON test runs
      // with merkat and still compares with these values, so the specs and the query are expected
      // to be the same for both.
      indexing.setAppContext("LumenSearchCmd");
      VOKUnicodeString argument, name = document->GetDisplayName();
      // The derivation has to come first: the specs and the query below are read from the same
      // object and describe the part derived here.
      EXPECT_EQ(indexing.deriveData(argument, document, name), 0);
      LULightSpecs specs;
      EXPECT_EQ(indexing.getSpecs(specs), 0);
      const VOKMathPoint &low = specs.getBB().GetLow(), &high = specs.getBB().GetHigh();
      const double l[3] = {low.GetX(), low.GetY(), low.GetZ()}, h[3] = {high.GetX(), high.GetY(), high.GetZ()};
      for (int k = 0; k < 3; ++k) {
        e.low[k] = l[k];
        e.size[k] = h[k] - l[k];
      }
      specs.getRepositionMatrix().GetCoefficients(e.orientation);
      const VOKListValPLMHoleSpec& holes = specs.getHoleConfig().getHoleList();
      // This list counts from 1, so the loop includes Size() itself. The vector it fills counts
      // from 0.
      for (int i = 1; i <= holes.Size(); ++i) e.holes.push_back(holes[i]);
      for (int axis = 0; axis < 3; ++axis) e.hasSection[axis] = specs.getSectionBox(axis, e.sections[axis]);
      VOKUnicodeString json;
      EXPECT_EQ(indexing.getJSONQuery(json), 0);
      // Copied into a std::string because json ends with this block while the result is returned.
      e.query = json.ConvertToChar();
    }
    VOKStandalone::ClearProduct();
    return e;
  }

  std::string _root;
  std::string _area;
  std::string _part;
};

// The allowed difference is relative * (1 + |want|): for 1e-8 and a wanted 100 it is about
// 1.01e-6, and for a wanted 0 it is still 1e-8. Zeros therefore need not match exactly.
void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double relative,
                 const std::string& what) {
  // Fatal, because the loop indexes got by the size of want and would read past its end if it were
  // shorter.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], relative * (1 + std::fabs(want[i]))) << what << " [" << i << "]";
}

std::vector<double> V(const double* values, int count) { return std::vector<double>(values, values + count); }

// This order must stay that of the numbers on a hole line of the text report. The JSON test builds
// its own list in the same order.
std::vector<double> HoleNumbers(const PLMHoleSpec& h) {
  return {h._diameter, h._depth, h._positionX, h._positionY, h._positionZ, h._directionX, h._directionY, h._directionZ};
}

#ifdef _WIN32
// True when the file's access list has entries and each of them gives access to the current user.
bool OwnerOnlyAccessList(const std::string& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // On success list points into descriptor, so it is valid only until the descriptor is freed at
  // the end of the function.
  if (::GetNamedSecurityInfoW(luutest::FsPath(path).wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  HANDLE token = nullptr;
  // A null list grants access to everyone and an empty one to nobody; neither is accepted as
  // owner-only. The token is opened only when there are entries to compare.
  bool only = list != nullptr && list->AceCount > 0 && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  // Called without a buffer, this fails as expected and only reports the size that the user's
  // record needs.
  if (only) ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size ? size : 1);
  only = only && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  // The first entry that is not a plain allow entry, or that names another user, clears the flag
  // and ends the loop. A deny entry thus fails too.
  for (WORD i = 0; only && i < list->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    only = ::GetAce(list, i, reinterpret_cast<void**>(&ace)) && ace->AceType == ACCESS_ALLOWED_ACE_TYPE &&
           ::EqualSid(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                      reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
  }
  if (token) ::CloseHandle(token);
  ::LocalFree(descriptor);
  return only;
}
#endif

// The upload file holds the key, then the Base64 text of the zipped repository.
void ExpectUploadFile(const std::string& path, const std::string& archive, unsigned long long printedBytes) {
  const std::string content = luutest::ReadFile(path);
  // The size the program reported must be the size on disk, including both line ends.
  EXPECT_EQ(content.size(), printedBytes);
  std::vector<std::string> lines = Lines(content);
  ASSERT_EQ(lines.size(), 2u);
  // Checked apart from the line count, because Lines gives the same two lines with or without a
  // final line end.
  ASSERT_EQ(content.back(), '\n');
  EXPECT_EQ(lines[0], "UPLOAD_META");
  const std::string zip = luutest::ReadFile(archive);
  // Two empty texts would compare equal, so the archive must have content before the comparison
  // below can prove anything.
  ASSERT_FALSE(zip.empty());
  EXPECT_EQ(luutest::DecodeBase64(lines[1]), zip);
#ifdef _WIN32
  // Wine keeps no access list of its own for a file.
  if (luutest::UnderWine())
    std::cout << "[   NOTE   ] the access list of " << path
              << " not checked under wine: it does not keep the one set\n";
  else
    EXPECT_TRUE(OwnerOnlyAccessList(path)) << path;
#else
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask keeps the bits of group and others: 0600 gives 0 and passes, 0644 gives 044 and
  // fails.
  EXPECT_EQ(info.st_mode & 0077, 0u);
#endif
}

TEST_F(LusearchQuery, TextReportShowsWhatTheLibraryComputes) {
  const Expected e = Compute(_part);
  const std::string out = _root + "/out";
  luutest::ProgramResult r = Lusearch({"query", _part, "--out", out});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = Lines(r.out);

  // Line by line: prefix, then the numbers it shows.
  std::vector<std::pair<std::string, std::vector<double>>> want = {
      {"part: " + Native(_part), {}},
      {"application: lumen (LumenSearchCmd)", {}},
      {"derived data: ", {}},
  };
  // Origin and size stand on one report line, so their six numbers are checked together.
  std::vector<double> box = V(e.low, 3);
  box.insert(box.end(), e.size, e.size + 3);
  want.push_back({"box: origin (", box});
  want.push_back({"orientation:", {}});
  // Axis i starts at coefficient 3 * i, so the line "axis 2" is compared with coefficients 3 to 5.
  // The labels count from 1.
  for (int i = 0; i < 3; ++i) want.push_back({"  axis " + std::to_string(i + 1) + ": (", V(e.orientation + 3 * i, 3)});
  want.push_back({"  translation: (", V(e.orientation + 9, 3)});
  // The count is in the prefix and also in the number list, because it is the one number after the
  // colon.
  want.push_back({"holes: " + std::to_string(e.holes.size()), {static_cast<double>(e.holes.size())}});
  for (size_t i = 0; i < e.holes.size(); ++i)
    want.push_back({"  hole " + std::to_string(i + 1) + ": diameter ", HoleNumbers(e.holes[i])});
  want.push_back({"sections (umin, vmin, umax, vmax):", {}});
  const char* axes[3] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    // Fatal when the library gave no section for this axis, since its four values would then be
    // mere zeros to compare with.
    ASSERT_TRUE(e.hasSection[axis]);
    want.push_back({std::string("  normal to ") + axes[axis] + ": (", V(e.sections[axis], 4)});
  }
  // Only the start of this line is compared here. The signature's own values are checked in the
  // JSON test.
  want.push_back({"signature: D2, ", {}});
  want.push_back({"signature query: " + e.query, {}});
  want.push_back({"upload message: " + Native(out + "/upload-message.txt") + " (", {}});

  // Fatal, because the loop below reads both lists with one index.
  ASSERT_EQ(lines.size(), want.size()) << r.out;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].substr(0, want[i].first.size()), want[i].first);
    // An empty number list turns this check off, as for paths and the query, whose text may hold
    // digits. The tolerance is wider than the 1e-12 of the JSON test.
    if (!want[i].second.empty()) ExpectClose(NumbersAfterColon(lines[i]), want[i].second, 1e-8, want[i].first);
  }
  // The loop compares prefixes, so it would accept extra text after the query. This line, the last
  // but one, is therefore compared whole.
  EXPECT_EQ(lines[lines.size() - 2], "signature query: " + e.query) << "the query itself, whole";
  // Without a fixed count, the comparison would also pass if the program and the library both
  // found no holes.
  EXPECT_EQ(e.holes.size(), 4u);

  const std::string& upload = lines.back();
  const std::string tail = " bytes, key UPLOAD_META)";
  ASSERT_GE(upload.size(), tail.size());
  EXPECT_EQ(upload.substr(upload.size() - tail.size()), tail);
  // Searched from the end because the path in the same line may itself contain a bracket. strtoull
  // then reads the count and stops at the space before "bytes".
  size_t open = upload.rfind('(');
  const unsigned long long bytes = std::strtoull(upload.c_str() + open + 1, nullptr, 10);
  ExpectUploadFile(out + "/upload-message.txt", _area + "/IndexRepository.zip", bytes);
  // The derivation went into the program's own temporary area.
  const std::string derived = lines[2].substr(std::string("derived data: ").size());
  // VOK_PATH_SEPARATOR is a string literal that is joined to its neighbours at compile time. The
  // position 0 makes this a prefix test.
  EXPECT_EQ(derived.rfind(_area + VOK_PATH_SEPARATOR "IndexRepository" VOK_PATH_SEPARATOR, 0), 0u) << derived;
  // The intent depends on the application: this run uses the default one, while the merkat run
  // expects another ending.
  EXPECT_EQ(luutest::ReadMetadata(derived + "/metadata.xml").intents, std::vector<std::string>{"NATIVE_ZELOS_ORB_LU"});
}

TEST_F(LusearchQuery, JsonIsOneObjectWithTheSameValues) {
  const Expected e = Compute(_part);
  const std::string out = _root + "/json-out";
  // The options stand before the part here and after it in the text test, so both orders must be
  // accepted.
  luutest::ProgramResult r = Lusearch({"query", "--json", "--app", "merkat", "--out", out, _part});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The first line end must be the last character, so nothing precedes or follows the one line
  // that holds the object.
  ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
  nlohmann::json j = nlohmann::json::parse(r.out);

  auto numbers = [](const nlohmann::json& array) { return array.get<std::vector<double>>(); };
  EXPECT_EQ(j.at("part"), Native(_part));
  EXPECT_EQ(j.at("application"), "merkat");
  EXPECT_EQ(j.at("command"), "MerkatSearchCmd");
  const nlohmann::json& specs = j.at("specs");
  ExpectClose(numbers(specs.at("box").at("origin")), V(e.low, 3), 1e-12, "origin");
  ExpectClose(numbers(specs.at("box").at("size")), V(e.size, 3), 1e-12, "size");
  ExpectClose(numbers(specs.at("orientation").at("coefficients")), V(e.orientation, 12), 1e-12, "coefficients");
  // The axes repeat the first nine coefficients in groups of three; both forms must agree with the
  // library.
  for (int i = 0; i < 3; ++i)
    ExpectClose(numbers(specs.at("orientation").at("axes").at(i)), V(e.orientation + 3 * i, 3), 1e-12, "axis");
  ExpectClose(numbers(specs.at("orientation").at("translation")), V(e.orientation + 9, 3), 1e-12, "translation");
  ASSERT_EQ(specs.at("holes").size(), e.holes.size());
  for (size_t i = 0; i < e.holes.size(); ++i) {
    const nlohmann::json& h = specs.at("holes").at(i);
    std::vector<double> got = {h.at("diameter").get<double>(), h.at("depth").get<double>()};
    // Entry and then direction, after diameter and depth, gives the eight numbers in the order of
    // HoleNumbers.
    for (const char* field : {"entry", "direction"})
      for (double v : numbers(h.at(field))) got.push_back(v);
    ExpectClose(got, HoleNumbers(e.holes[i]), 1e-12, "hole " + std::to_string(i + 1));
  }
  const char* axes[3] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis)
    ExpectClose(numbers(specs.at("sections").at(axes[axis])), V(e.sections[axis], 4), 1e-12, axes[axis]);

  // Compared as parsed values, so spacing and the order of the keys play no part.
  const nlohmann::json query = nlohmann::json::parse(e.query);
  EXPECT_EQ(j.at("signature").at("query"), query);
  // The report's own fields must repeat what the query says; the triangle count has a different
  // name there.
  EXPECT_EQ(j.at("signature").at("kind"), query.at("signature").at("kind"));
  EXPECT_EQ(j.at("signature").at("triangles"), query.at("signature").at("triangleCount"));
  EXPECT_EQ(j.at("signature").at("volume"), query.at("signature").at("volume"));

  EXPECT_EQ(j.at("upload").at("key"), "UPLOAD_META");
  EXPECT_EQ(j.at("upload").at("file"), Native(out + "/upload-message.txt"));
  ExpectUploadFile(out + "/upload-message.txt", _area + "/IndexRepository.zip",
                   j.at("upload").at("bytes").get<unsigned long long>());
  // The catalogue's intent reached the derivation.
  EXPECT_EQ(luutest::ReadMetadata(j.at("derivedData").get<std::string>() + "/metadata.xml").intents,
            std::vector<std::string>{"NATIVE_ZELOS_ORB_MK"});
}

// Names in UTF-8 beyond ASCII, with spaces, reach their files (on Windows through the UTF-16
// calls, whatever the code page) and are shown as given.
TEST_F(LusearchQuery, NamesBeyondAsciiReachTheirFiles) {
  const std::string part = _root + "/pièce é.step", out = _root + "/sortie ü";
  // A byte-for-byte copy of the plate, so only the name can make this run differ from the others.
  luutest::WriteFile(part, luutest::ReadFile(_part));
  luutest::ProgramResult r = Lusearch({"query", "--json", part, "--out", out});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j.at("part"), Native(part));
  EXPECT_EQ(j.at("upload").at("file"), Native(out + "/upload-message.txt"));
  ExpectUploadFile(out + "/upload-message.txt", _area + "/IndexRepository.zip",
                   j.at("upload").at("bytes").get<unsigned long long>());
  // The name must also survive in an error message: its UTF-8 bytes are expected unchanged between
  // the quotes, with no escapes.
  luutest::ProgramResult missing = Lusearch({"query", _root + "/absente é.step"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err,
            "lusearch: cannot read the part file '" + _root + "/absente é.step': No such file or directory\n");
}

TEST_F(LusearchQuery, UploadMessageGoesToTheCurrentDirectoryByDefault) {
  LUU_SKIP_ON_WINDOWS("no POSIX shell to start the program in another directory");
  const std::string cwd = _root + "/cwd";
  ASSERT_TRUE(MakeDirectory(cwd));
  // The part named relative to the directory the program starts in.
  ASSERT_NO_FATAL_FAILURE(MakeLink(_part, cwd + "/part.step"));
  // The word "sh" becomes $0 and cwd becomes $1. After cd, shift drops cwd, and exec replaces the
  // shell by the program with the remaining words, so the exit status is the program's own.
  luutest::ProgramResult r = luutest::RunProgram(
      "/bin/sh", {"-c", "cd \"$1\" && shift && exec \"$@\"", "sh", cwd, LUSEARCH_PATH, "query", "part.step", "--json"},
      {{"LUU_TEMPORARY_AREA", _area}}, kVariables);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  // part.step is a link to the plate, yet the link's own path is expected: a relative name is
  // completed with the start directory and the link is not replaced by its target.
  EXPECT_EQ(j.at("part"), cwd + "/part.step");
  EXPECT_EQ(j.at("upload").at("file"), cwd + "/upload-message.txt");
  ExpectUploadFile(cwd + "/upload-message.txt", _area + "/IndexRepository.zip",
                   j.at("upload").at("bytes").get<unsigned long long>());
}

// Whatever stands at the upload file's name (an older file of a wider mode, a link) is replaced
// by a new owner-only file, never written through, and nothing else is left beside it. With
// tracing on, the JSON report is still the only thing on standard output.
TEST_F(LusearchQuery, UploadFileIsANewOwnerOnlyFileThatNeverFollowsALink) {
  const std::string outside = _root + "/outside.txt", throughLink = _root + "/created-through-link";
  luutest::WriteFile(outside, "keep me\n");
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
      {"older-file",
       [](const std::string& target) {
         luutest::WriteFile(target, "older content\n");
#ifndef _WIN32
         ASSERT_EQ(chmod(target.c_str(), 0644), 0);
#endif
       }},
      {"read-only-older-file",
       [](const std::string& target) {
         luutest::WriteFile(target, "older content\n");
         ASSERT_EQ(chmod(target.c_str(), 0444), 0);
       }},
      {"link", [&](const std::string& target) { MakeLink(outside, target); }},
      {"dangling-link", [&](const std::string& target) { MakeLink(throughLink, target); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Wine's links are not the system's reparse points: the program would see a plain file.
    if (c.first.find("link") != std::string::npos && luutest::UnderWine()) {
      std::cout << "[   NOTE   ] case " << c.first
                << " not run under wine: its symbolic links are not reparse points\n";
      continue;
    }
    const std::string out = _root + "/" + c.first, target = out + "/upload-message.txt";
    ASSERT_TRUE(MakeDirectory(out));
    c.second(target);
    luutest::ProgramResult r = luutest::RunProgram(LUSEARCH_PATH, {"query", "--json", _part, "--out", out},
                                                   {{"LUU_TEMPORARY_AREA", _area}, {"LU_Verbose", ""}}, kVariables);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_NE(r.err.find("[LU_"), std::string::npos) << "the trace lines are on standard error";
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(luutest::FsPath(target), error)));
    ExpectUploadFile(target, _area + "/IndexRepository.zip", j.at("upload").at("bytes").get<unsigned long long>());
    EXPECT_EQ(luutest::ListTree(out), std::vector<std::string>{"upload-message.txt"});
  }
  EXPECT_EQ(luutest::ReadFile(outside), "keep me\n");
  EXPECT_FALSE(Exists(throughLink));

  // A directory at the name: the write fails with one line, and no part of a file is left.
  const std::string out = _root + "/taken";
  ASSERT_TRUE(MakeDirectory(out));
  ASSERT_TRUE(MakeDirectory(out + "/upload-message.txt"));
  luutest::ProgramResult r = Lusearch({"query", _part, "--out", out});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  // The system's reason: "Is a directory" here, the refused access on Windows.
  const std::string failure = "lusearch: cannot write " + Quoted(Native(out + "/upload-message.txt")) + ": ";
  EXPECT_EQ(r.err.substr(0, failure.size()), failure);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  if (!luutest::OnWindows()) {
    EXPECT_EQ(r.err, failure + "Is a directory\n");
  }
  EXPECT_EQ(luutest::ListTree(out), std::vector<std::string>{"upload-message.txt"});
}

// A write of the upload file that fails part way (here at a file size limit, as on a full disk)
// is a failure with one line, and the older file at the name is left whole.
#ifdef _WIN32
// `path` (absolute) in Windows' long form: "\\?\C:\...".
std::string LongForm(const std::string& path) {
  std::string shown = path;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return "\\\\?\\" + shown;
}

std::wstring Wide(const std::string& text) { return luutest::FsPath(text).wstring(); }

// The directories of `path` below `from` (both absolute), made through the long form.
void MakeLongDirectories(const std::string& from, const std::string& path) {
  std::string at = from;
  size_t start = from.size() + 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    at += "/" + path.substr(start, end - start);
    ASSERT_TRUE(::CreateDirectoryW(Wide(LongForm(at)).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        << at;
    start = end + 1;
  }
}

// A path in the long form names the part and the upload's directory; so does a path longer than
// the short limit (MAX_PATH) in either form, which reaches the system in the long form.
TEST_F(LusearchQuery, LongFormAndLongPathsReachTheirFiles) {
  const std::string deep = _root + "/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
                           std::string(60, 'f') + "/" + std::string(60, 'g') + "/" + std::string(60, 'h');
  ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
  ASSERT_NO_FATAL_FAILURE(MakeLongDirectories(_root, deep));
  const std::string deepPart = deep + "/plate.step";
  ASSERT_TRUE(::CopyFileW(Wide(LongForm(_part)).c_str(), Wide(LongForm(deepPart)).c_str(), TRUE));
  const struct {
    const char* label;
    std::string part, out, written;
  } cases[] = {
      {"long form", LongForm(_part), LongForm(_root + "/long-form-out"), _root + "/long-form-out"},
      {"long path", deepPart, deep + "/out", deep + "/out"},
      {"long path in the long form", LongForm(deepPart), LongForm(deep + "/out-long"), deep + "/out-long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    luutest::ProgramResult r = Lusearch({"query", "--json", c.part, "--out", c.out});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    ExpectUploadFile(LongForm(c.written + "/upload-message.txt"), _area + "/IndexRepository.zip",
                     j.at("upload").at("bytes").get<unsigned long long>());
    EXPECT_EQ(j.at("specs").at("holes").size(), 4u);
  }
}

// An upload directory on a drive that is not there is refused with the system's reason for that.
TEST_F(LusearchQuery, UploadDirectoryOnAMissingDriveNamesTheDrive) {
  const DWORD drives = ::GetLogicalDrives();
  char letter = 0;
  for (char c = 'Q'; c >= 'D' && !letter; --c)
    if (!(drives & (1u << (c - 'A')))) letter = c;
  ASSERT_NE(letter, 0) << "no free drive letter";
  const std::string out = std::string(1, letter) + ":\\x";
  luutest::ProgramResult r = Lusearch({"query", _part, "--out", out});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "lusearch: cannot make the directory " + Quoted(out) + ": " +
                       standalone_host::ErrorText(ERROR_INVALID_DRIVE) + "\n");
}
#endif

// A write of the upload file that fails part way (here at a file size limit, as on a full disk)
// is a failure with one line, and the older file at the name is left whole.
TEST_F(LusearchQuery, UploadFileThatCannotBeWrittenWhollyIsAFailure) {
  LUU_SKIP_ON_WINDOWS("no limit of the size of one program's files to stop the write part way");
#ifndef _WIN32
  // Parts enough that the repository's archive is larger than any one derived file, so that a
  // limit between the archive's size and its Base64 text's stops only the upload file.
  const std::string out = _root + "/out";
  std::vector<std::string> parts;
  // The runs share one temporary area, so the repository gathers the four parts and its archive
  // grows with each. The lengths 10 to 13 make the boxes differ.
  for (int i = 0; i < 4; ++i) {
    parts.push_back(_root + "/box-" + std::to_string(i) + ".stp");
    ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(10 + i, 20, 5), parts.back()));
    ASSERT_EQ(Lusearch({"query", parts.back(), "--out", out}).exitStatus, 0);
  }
  const std::string upload = out + "/upload-message.txt";
  // The upload file of the last successful run, kept so that the failed run can be shown to have
  // left it untouched.
  const std::string older = luutest::ReadFile(upload);
  const size_t archive = luutest::ReadFile(_area + "/IndexRepository.zip").size();
  size_t largestDerived = 0;
  for (const std::string& name : luutest::ListTree(_area + "/IndexRepository"))
    largestDerived = std::max(largestDerived, luutest::ReadFile(_area + "/IndexRepository/" + name).size());
  // Base64 makes four characters of three bytes, so the text is about a third larger than the
  // archive. The limit lies halfway: an archive of 30000 bytes gives a text of about 40000 and a
  // limit of about 35000.
  const size_t limit = archive + (older.size() - archive) / 2;
  ASSERT_LT(largestDerived, archive);
  // The distance of 512 bytes on either side leaves room for small changes in size when the
  // archive is written again.
  ASSERT_LT(archive + 512, limit);
  ASSERT_LT(limit + 512, older.size());

  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered. An ordinary process may raise it again up to the hard limit,
  // which is what makes the restoring call below possible.
  small.rlim_cur = limit;
  signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
  // The limit is set on this process because a child inherits it. It also holds for files the test
  // writes itself, so nothing else is done until it is restored.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  luutest::ProgramResult r = Lusearch({"query", parts.back(), "--out", out});
  // Restored before the results are checked, so that a failing check cannot leave the limit in
  // force for later tests.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "lusearch: cannot write '" + upload + "': File too large\n");
  EXPECT_EQ(luutest::ListTree(out), std::vector<std::string>{"upload-message.txt"});
  // Byte-for-byte the older file: the failed write must not have shortened or replaced it.
  EXPECT_EQ(luutest::ReadFile(upload), older);
#endif
}

TEST_F(LusearchQuery, PartThatCannotBeReadFailsWithOneLineNamingIt) {
  // Three ways to fail: a file that begins like STEP but has no content, a name with no file, and
  // a directory.
  const std::string junk = _temp / "junk.step", missing = _temp / "missing.step", directory = _temp / "a-directory";
  luutest::WriteFile(junk, "ISO-10303-21; but nothing else\n");
  ASSERT_TRUE(MakeDirectory(directory));
  for (const std::string& path : {junk, missing, directory}) {
    SCOPED_TRACE(path);
    luutest::ProgramResult r = Lusearch({"query", path, "--out", _temp / "out"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err.rfind("lusearch: ", 0), 0u) << r.err;
    // Exactly one line end, so a diagnostic of a lower layer printed beside the program's own
    // message would fail.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("'" + path + "'"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(_temp / "out/upload-message.txt")) << "no upload file on failure";
  }
}

TEST_F(LusearchQuery, BadUsageExitsTwoAndHelpExitsZero) {
  // A missing part, an unknown application and an unknown option are usage errors with status 2;
  // asking for help is a success.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"query"}, 2},
      {{"query", _part, "--app", "quarry"}, 2},
      {{"query", _part, "--no-such-option"}, 2},
      {{"query", "--help"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.back());
    luutest::ProgramResult r = Lusearch(c.first);
    EXPECT_EQ(r.exitStatus, c.second);
    if (c.second == 2) {
      EXPECT_EQ(r.err.rfind("lusearch: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");
    } else {
      // The help goes to standard output and must name the options that these tests use.
      EXPECT_NE(r.out.find("--app"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("--json"), std::string::npos) << r.out;
    }
  }
}

}  // namespace

namespace {

// Each failure names the part and what failed: a file that is no part, a mesh without area, derived
// data that cannot be written.
TEST_F(LusearchQuery, FailureNamesThePartAndWhatFailed) {
  const std::string note = _root + "/note.txt", line = _root + "/line.stl", blocked = _root + "/blocked-area";
  // FF FE is the byte order mark of little-endian UTF-16. Each "x" is followed by a zero byte; the
  // braces build a string of two characters, so the zero is kept and does not end it.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string(100, 'x')) utf16 += std::string{c, '\0'};
  luutest::WriteFile(note, utf16);
  // The three corners (0,0,0), (1,1,1) and (2,2,2) lie on one line, so the only triangle is well
  // formed but has zero area.
  luutest::WriteFile(line,
                     "solid line\n facet normal 0 0 0\n  outer loop\n   vertex 0 0 0\n   vertex 1 1 1\n"
                     "   vertex 2 2 2\n  endloop\n endfacet\nendsolid line\n");
  // The part's own directory in the repository is blocked by a file. Its key is that of the
  // part's path as the program spells it (with the platform's separators).
  VOKUnicodeString id;
  PLMBasicFileUtilities::computeIdFromPath(VOKUnicodeString(Native(_part).c_str()), id);
  ASSERT_TRUE(MakeDirectory(blocked));
  ASSERT_TRUE(MakeDirectory(blocked + "/IndexRepository"));
  // A plain file stands where the program needs a directory, so the directory for this part cannot
  // be made although the repository around it exists.
  luutest::WriteFile(blocked + "/IndexRepository/" + id.ConvertToChar(), "in the way");
  // The expected line may hold the placeholder KEY, which is filled in just before the comparison.
  struct Case {
    std::string part, area, line;
  };
  const Case cases[] = {
      {note, _area,
       "lusearch: '" + note + "' could not be derived: not a part file (a UTF-16 text) (derivation code 2)\n"},
      {line, _area,
       "lusearch: '" + line +
           "' could not be derived: the STL text has no surface: every triangle has zero area (derivation code 3)\n"},
      {_part, blocked,
       "lusearch: '" + _part + "' could not be derived: the derived data cannot be written: the directory '" + blocked +
           VOK_PATH_SEPARATOR "IndexRepository" VOK_PATH_SEPARATOR "KEY" +
           "' cannot be made a private directory of this user: Not a directory (derivation code 4)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    // Each case brings its own temporary area, since only the last one needs the blocked
    // repository.
    luutest::ProgramResult r = luutest::RunProgram(LUSEARCH_PATH, {"query", c.part, "--out", _root + "/out"},
                                                   {{"LUU_TEMPORARY_AREA", c.area}}, kVariables);
    EXPECT_EQ(r.exitStatus, 1);
    // The document's directory is named by the key of its display name, the part's path.
    std::string expected = c.line;
    const size_t key = expected.find("KEY");
    // For the blocked area, KEY gives way to the computed id, so the message must name the very
    // directory that the file blocks. The other two expected texts are written without a
    // placeholder.
    if (key != std::string::npos) expected.replace(key, 3, id.ConvertToChar());
    EXPECT_EQ(r.err, expected);
    // The output directory is the same for the three cases, so a file left by an earlier one would
    // also be noticed here.
    EXPECT_FALSE(Exists(_root + "/out/upload-message.txt"));
  }
}

}  // namespace
