// Derivation of the selected part and the messages composed from it, through
// real part files, the standalone derivation and the signature component.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <climits>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "DerIntentConfig.h"
#include "HostFaults.h"
#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "MetadataReader.h"
#include "PLMBasicFileUtilities.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDocument.h"

namespace {

// The line printed above and below the messages about the signature component; the failure table
// further down puts it together with them.
const std::string kFrame = "===================================================\n";

// Every started group of three bytes takes four characters, and `EVP_EncodeBlock` adds a zero that
// its return value does not count. Two bytes need 4 * 1 + 1 = 5 places and give n = 4; the resize
// then drops the zero.
std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Uses `computeMD5FromString` instead of a second implementation, so the tests check which text is
// hashed into the key, not the digest itself.
std::string Md5(const std::string& text) {
  VOKUnicodeString digest;
  PLMBasicFileUtilities::computeMD5FromString(text.c_str(), digest);
  return digest.ConvertToChar();
}

// Gives each test a real STEP file of a 30 x 20 x 10 box and the path of a repository, which it
// does not create. Tests derive through `Derive`, then look at the files under `KeyDir` or at the
// indexing object's internals through `LUIndexingInspector`.
class DerivationTest : public luutest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    _repository = _temp / "repository";
    _boxPath = _temp / "box.step";
    // A fatal failure here keeps the test body from running, so a missing part file is not
    // mistaken for a derivation fault.
    ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(30, 20, 10), _boxPath));
  }
  void TearDown() override {
    // The fault is set by a free function and outlasts the fixture object, so it is cleared here
    // too, for tests that an ASSERT ended early.
    luutest::SetSignatureFault(luutest::SignatureFault::None);
    HostTest::TearDown();
  }

  // Hands back the code of `deriveData` unchanged, 0 for success. The display name is given apart
  // from the path, so a test can tell which of them the key is made from.
  int Derive(LUIndexing& indexing, const std::string& path, const std::string& displayName,
             const std::string& argument = "argument") {
    VOKDocument* document = new VOKDocument(path.c_str());
    VOKUnicodeString a(argument.c_str()), name(displayName.c_str());
    int result = indexing.deriveData(a, document, name);
    // Gives up the helper's own hold on the document once the derivation has returned; a document
    // kept here would disturb tests that count live objects.
    document->Release();
    return result;
  }

  // The directory follows from the display name alone: the same file derived under two names gets
  // two directories.
  std::string KeyDir(const std::string& displayName) const {
    return _repository + VOK_PATH_SEPARATOR + Md5(displayName);
  }

  std::string _repository;
  std::string _boxPath;
};

TEST_F(DerivationTest, NullDocumentReturnsOneSilentlyAndKeepsTheKey) {
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  // The key is planted through the inspector, to show that the null check comes before the key is
  // replaced.
  LUIndexingInspector::DocKey(indexing) = "earlier";
  VOKUnicodeString argument, name("part");
  luutest::StdoutCapture capture;
  EXPECT_EQ(indexing.deriveData(argument, nullptr, name), 1);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(LUIndexingInspector::DocKey(indexing), "earlier");
}

TEST_F(DerivationTest, IntentFollowsTheSearchApplication) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "NATIVE_ZELOS_ORB_LU"},
      {"MerkatSearchCmd", "NATIVE_ZELOS_ORB_MK"},
      {"LumenSearchCmd", "NATIVE_ZELOS_ORB_LU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    VOKUnicodeString dir(_repository.c_str());
    LUIndexing indexing(dir);
    // The first case leaves the context unset, and so shows the intent used by default.
    if (*c.first) indexing.setAppContext(c.first);
    // A name for each case gives each its own key directory, so no case can read the metadata of
    // the one before.
    const std::string name = std::string("box in context ") + c.first;
    ASSERT_EQ(Derive(indexing, _boxPath, name, "the argument"), 0);
    luutest::Metadata m =
        luutest::ReadMetadata(std::string(indexing.getMetadataDir().ConvertToChar()) + "/metadata.xml");
    EXPECT_EQ(m.intents, std::vector<std::string>{c.second});
    EXPECT_EQ(m.rootAttributes["runArgument"], "the argument");
  }
}

TEST_F(DerivationTest, SuccessfulDerivationSetsTheKeyAndStreamsTheOutput) {
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  // Old content is put in first, so the comparison with metadata.xml below also shows that a
  // derivation replaces the stream and does not append to it.
  LUIndexingInspector::Stream(indexing).write("old", 3);
  luutest::StdoutCapture capture;
  // This display name is not the path of the file, so the key below can only have come from the
  // name.
  ASSERT_EQ(Derive(indexing, _boxPath, "/parts/box.step"), 0);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(LUIndexingInspector::DocKey(indexing), Md5("/parts/box.step").c_str());
  EXPECT_EQ(std::string(indexing.getMetadataDir().ConvertToChar()), KeyDir("/parts/box.step"));
  PLMFileIndexingStream& stream = LUIndexingInspector::Stream(indexing);
  EXPECT_EQ(stream.content(), luutest::ReadFile(KeyDir("/parts/box.step") + "/metadata.xml"));
  EXPECT_EQ(stream.getZipMode(), 1);
  VOKUnicodeString rep;
  indexing.getRepPath(rep);
  EXPECT_EQ(std::string(rep.ConvertToChar()), KeyDir("/parts/box.step") + VOK_PATH_SEPARATOR "rep.vxr");
}

TEST_F(DerivationTest, FailedRunReturnsTheOperatorsCodeAndLeavesTheStream) {
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  ASSERT_EQ(Derive(indexing, _boxPath, "good"), 0);
  // Kept from a successful run, to show later that the failing run neither clears nor replaces the
  // stream.
  const std::string streamed = LUIndexingInspector::Stream(indexing).content();
  luutest::WriteFile(_temp / "junk.stl", "no part at all");

  // What the operator itself answers for that file.
  DerIntentConfig* config = indexing.getIntentConfig();
  VOKDocument* junk = new VOKDocument((_temp / "junk.stl").c_str());
  // A key of its own keeps this direct run apart from the derivation under test, which uses the
  // key made from "junk".
  VOKUnicodeString key("probe"), argument;
  VOKListValVOKUnicodeString intents;
  const int expected = config->run(junk, key, argument, intents);
  junk->Release();
  // If the operator accepted the file, the comparison below would prove nothing about failures.
  ASSERT_NE(expected, 0);

  luutest::StdoutCapture capture;
  EXPECT_EQ(Derive(indexing, _temp / "junk.stl", "junk"), expected);
  EXPECT_EQ(capture.Take(), "ERROR: impossible to derive the input data!\n");
  EXPECT_EQ(LUIndexingInspector::Stream(indexing).content(), streamed);
  // The key is replaced even when the run fails. Afterwards the object names the "junk" directory
  // while its stream still holds the output of "good", so the two need not belong together.
  EXPECT_EQ(LUIndexingInspector::DocKey(indexing), Md5("junk").c_str());
}

TEST_F(DerivationTest, WithoutDerivationOperatorBothLinesArePrintedAndTheKeyIsStillSet) {
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  // With the configuration gone, the missing operator is reported first and the failed derivation
  // after it. The key is set all the same, so it must be computed before the configuration is
  // needed.
  LUIndexingInspector::DropIntentConfig(indexing);
  luutest::StdoutCapture capture;
  EXPECT_EQ(Derive(indexing, _boxPath, "part"), 1);
  EXPECT_EQ(capture.Take(), "ERROR: no configuration found !\nERROR: impossible to derive the input data!\n");
  EXPECT_EQ(LUIndexingInspector::DocKey(indexing), Md5("part").c_str());
}

TEST_F(DerivationTest, QueryWithoutDerivedDataReportsThePath) {
  const std::pair<const char*, std::string> cases[] = {
      {"", "ERROR: no output dir for derived data!!!!\nERROR: path should exist!!!\n"},
      {"no-such-key", "ERROR: no output rep!!!!\nERROR: path should exist!!!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    VOKUnicodeString dir(_repository.c_str());
    LUIndexing indexing(dir);
    // The key is set by hand with no derivation behind it. The first printed line depends on the
    // key, while the second line and the code 1 are the same for both cases.
    LUIndexingInspector::DocKey(indexing) = c.first;
    VOKUnicodeString json = "untouched";
    luutest::StdoutCapture capture;
    EXPECT_EQ(indexing.getJSONQuery(json), 1);
    EXPECT_EQ(capture.Take(), c.second);
    EXPECT_EQ(json, "untouched");
  }
}

TEST_F(DerivationTest, QueryOfADerivedPartIsTheSignatureJson) {
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  ASSERT_EQ(Derive(indexing, _boxPath, "box"), 0);
  VOKUnicodeString json;
  luutest::StdoutCapture capture;
  EXPECT_EQ(indexing.getJSONQuery(json), 0);
  EXPECT_EQ(capture.Take(), "");
  nlohmann::json query = nlohmann::json::parse(json.ConvertToChar());
  // The expected volume is that of the fixture's box, 30 * 20 * 10 = 6000, so the query must
  // describe the part that was derived and not merely be valid JSON.
  EXPECT_NEAR(query.at("signature").at("volume").get<double>(), 30 * 20 * 10, 1e-6);
}

// Each stage has its own code and message. Only the empty query changes the caller's string: it is
// handed over before its consistency is checked, whereas the earlier failures leave "untouched" in
// place.
TEST_F(DerivationTest, QueryFailuresAreReportedAndEverythingIsReleased) {
  using F = luutest::SignatureFault;
  struct Case {
    F fault;
    int result;
    std::string printed;
    const char* json;  // afterwards
  };
  const Case cases[] = {
      {F::NoComponent, 2, "\n" + kFrame + "ERROR: Impossible to find the factory interface!\n" + kFrame + "\n",
       "untouched"},
      {F::NoSignature, 1, "\n" + kFrame + "ERROR: VOKIOrbSignature interface not found!\n" + kFrame + "\n",
       "untouched"},
      {F::SignatureRefused, 1, "\n" + kFrame + "ERROR: VOKIOrbSignature interface not found!\n" + kFrame + "\n",
       "untouched"},
      {F::GenerationFails, 4, "ERROR: query generation failed!\n", "untouched"},
      {F::EmptyQuery, 5, "ERROR: wrong query consistency!\n", ""},
  };
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  // One derivation serves all the cases, since a failed query leaves the derived files usable for
  // the next.
  ASSERT_EQ(Derive(indexing, _boxPath, "box"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    // Counted after the derivation and before the query, so what the indexing object itself holds
    // cancels out and the difference is what the query failed to release.
    const long live = VOKStandalone::LiveObjectCount();
    luutest::SetSignatureFault(c.fault);
    VOKUnicodeString json = "untouched";
    luutest::StdoutCapture capture;
    EXPECT_EQ(indexing.getJSONQuery(json), c.result);
    EXPECT_EQ(capture.Take(), c.printed);
    EXPECT_EQ(json, c.json);
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), live) << "an interface or the representation was kept";
  }
}

// A result of 0 does not mean that a query was written: with the representation file missing or
// unusable the call succeeds, prints nothing and leaves the string alone. A caller has to look at
// the string as well.
TEST_F(DerivationTest, MissingOrOtherRepresentationGivesNoQueryAndSuccess) {
  struct Case {
    const char* name;
    const char* content;  // null: no file
    // The size is stated because one content has zero bytes in it: "VXR" and the six bytes after
    // it make 9, where a plain C string would end after 3.
    size_t size;
    luutest::SignatureFault fault;
    int result;
  };
  const Case cases[] = {
      {"missing", nullptr, 0, luutest::SignatureFault::None, 0},
      {"another kind", "VXR\0\1\0\0\0\0", 9, luutest::SignatureFault::None, 0},
      {"unreadable", "garbage", 7, luutest::SignatureFault::None, 0},
      // The component is sought before the representation is looked at.
      {"missing, no component", nullptr, 0, luutest::SignatureFault::NoComponent, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VOKUnicodeString dir(_repository.c_str());
    LUIndexing indexing(dir);
    // Derived again for every case, because the case before removed or overwrote rep.vxr.
    ASSERT_EQ(Derive(indexing, _boxPath, "box"), 0);
    const std::string rep = KeyDir("box") + "/rep.vxr";
    std::error_code error;
    // The overload with an error code does not throw.
    std::filesystem::remove(std::filesystem::u8path(rep), error);
    if (c.content) luutest::WriteFile(rep, std::string(c.content, c.size));
    luutest::SetSignatureFault(c.fault);
    VOKUnicodeString json = "untouched";
    luutest::StdoutCapture capture;
    EXPECT_EQ(indexing.getJSONQuery(json), c.result);
    std::string printed = capture.Take();
    // The text printed for a missing component is compared in the test of query failures, so only
    // the silent cases are checked here.
    if (c.result == 0) {
      EXPECT_EQ(printed, "");
    }
    EXPECT_EQ(json, "untouched");
    // Cleared inside the loop as well, so that the fault cannot reach a case added after this one.
    luutest::SetSignatureFault(luutest::SignatureFault::None);
  }
}

// Having no archive counts as success: the old message is emptied, not kept, and the key is set as
// for a real upload.
TEST_F(DerivationTest, UploadWithoutArchiveIsEmptyWithTheUploadKey) {
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  VOKUnicodeString message = "old", key = "old";
  luutest::StdoutCapture capture;
  EXPECT_EQ(indexing.getGETPOSTMessage(message, key), 0);
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(message, "");
  EXPECT_EQ(key, "UPLOAD_META");
}

TEST_F(DerivationTest, UploadOfADerivedPartDecodesBackToTheArchive) {
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  ASSERT_EQ(Derive(indexing, _boxPath, "box"), 0);
  // The archive lies beside the repository directory, with ".zip" added to its name, and not in
  // the directory of the part's key.
  const std::string archive = luutest::ReadFile(_repository + ".zip");
  // An empty archive would encode to an empty message, and the comparisons below would pass
  // without showing anything.
  ASSERT_FALSE(archive.empty());
  VOKUnicodeString message, key;
  EXPECT_EQ(indexing.getGETPOSTMessage(message, key), 0);
  EXPECT_EQ(key, "UPLOAD_META");
  EXPECT_EQ(std::string(message.ConvertToChar()), Base64(archive));
  // Decoding the message is a second check that does not rest on the `Base64` helper above.
  EXPECT_EQ(luutest::DecodeBase64(message.ConvertToChar()), archive);
}

TEST_F(DerivationTest, UnreadableArchiveGivesTheAdminMessage) {
  VOKUnicodeString dir(_repository.c_str());
  LUIndexing indexing(dir);
  // Larger than the byte count the reader can give: a sparse file costs no disk.
  const std::string archive = _repository + ".zip";
  // Creates the file first, since `truncate` and `resize_file` change the length of an existing
  // file only.
  luutest::WriteFile(archive, "");
#ifdef _WIN32
  std::error_code error;
  std::filesystem::resize_file(std::filesystem::u8path(archive), static_cast<uintmax_t>(INT_MAX) + 1, error);
  ASSERT_FALSE(error) << error.message();
#else
  // The cast comes before the addition, as INT_MAX + 1 would overflow in int. The file becomes one
  // byte longer than an int can count.
  ASSERT_EQ(truncate(archive.c_str(), static_cast<off_t>(INT_MAX) + 1), 0);
#endif
  VOKUnicodeString message = "old", key;
  luutest::StdoutCapture capture;
  EXPECT_EQ(indexing.getGETPOSTMessage(message, key), LUIndexingResult::kDerivedFileUnreadable);
  EXPECT_EQ(capture.Take(), "ERROR: impossible to read metadata.xml, check with your admin!\n");
  // On failure the message is emptied while the key is still set, so the key alone does not tell
  // that there is something to upload.
  EXPECT_EQ(message, "");
  EXPECT_EQ(key, "UPLOAD_META");
}

TEST_F(DerivationTest, FixedModelFileIsUploadedFromItsFixedPath) {
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // Away from Windows the fixed path is an ordinary relative file name that contains a backslash,
  // so it is looked up in the working directory. Moving to the temporary directory keeps the file
  // out of the place the tests were started from.
  ASSERT_EQ(chdir(_temp.path().c_str()), 0);
  struct BackToPrevious {
    const char* directory;
    // Restores the directory in a destructor, so it also happens when an ASSERT or the skip on
    // Windows leaves the test early.
    ~BackToPrevious() { EXPECT_EQ(chdir(directory), 0); }
  } back{previous};
  LUIndexing indexing;
  VOKUnicodeString message = "old", key;
  {
    // No file has been written yet, so this first call covers the failure; the loop below covers
    // the successes.
    luutest::StdoutCapture capture;
    EXPECT_EQ(indexing.ConvertDocToMessage(message, key), LUIndexingResult::kDerivedFileUnreadable);
    EXPECT_EQ(capture.Take(), "ERROR: impossible to read vokpart, check with your admin!\n");
    EXPECT_EQ(message, "");
    EXPECT_EQ(key, "UPLOAD_META");
  }
  LUU_SKIP_ON_WINDOWS("the fixed path there is on drive E:, which a test cannot make");
  // Also a file of several megabytes, not a whole number of three-byte groups.
  std::string large(2400001, '\0');
  // Fills the file with varied but repeatable bytes, so that a block lost or swapped while reading
  // changes the result.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The sizes 0, 1, 2, 11 and 2400001 include lengths that leave one or two bytes after the last
  // full group of three, where Base64 has to pad.
  for (const std::string& content :
       {std::string(""), std::string("\x01"), std::string("ab"), std::string("model\0bytes", 11), large}) {
    luutest::WriteFile("E:\\file.VOKPart", content);
    // Emptied for each content, so the check below sees the key set by this call and not by the
    // one before.
    key = "";
    luutest::StdoutCapture capture;
    EXPECT_EQ(indexing.ConvertDocToMessage(message, key), 0);
    EXPECT_EQ(capture.Take(), "");
    EXPECT_EQ(std::string(message.ConvertToChar()), Base64(content));
    EXPECT_EQ(key, "UPLOAD_META");
  }
}

TEST_F(DerivationTest, PlmIdentifiersToggle) {
  LUIndexing indexing;
  VOKUnicodeString a("a"), b("b"), x("x"), y("y"), empty;
  indexing.addPLMID(a, x);
  indexing.addPLMID(b, y);
  // Adding an identifier that is already listed removes it together with its value. After a, b and
  // a again only b is left, and a fourth call with a brings it back.
  indexing.addPLMID(a, x);
  VOKListValVOKUnicodeString& ids = LUIndexingInspector::PLMIDs(indexing);
  VOKListValVOKUnicodeString& values = LUIndexingInspector::PLMValues(indexing);
  ASSERT_EQ(ids.Size(), 1);
  ASSERT_EQ(values.Size(), 1);
  // These lists count from 1, so this is the first and only entry.
  EXPECT_EQ(ids[1], "b");
  EXPECT_EQ(values[1], "y");
  indexing.addPLMID(a, x);
  EXPECT_EQ(ids.Size(), 2);
  // An empty identifier is not stored but clears both lists, which must keep the same length
  // because values are matched to identifiers by position.
  indexing.addPLMID(empty, x);
  EXPECT_EQ(ids.Size(), 0);
  EXPECT_EQ(values.Size(), 0);
}

TEST_F(DerivationTest, RestParametersEscapeValuesOnly) {
  LUIndexing indexing;
  VOKListValVOKUnicodeString keys, values;
  VOKUnicodeString rest = "old";
  // With no pairs the result is emptied, so text from an earlier call does not stay in front.
  LUIndexingInspector::ConvertIntoREST(indexing, rest, keys, values);
  EXPECT_EQ(rest, "");
  keys.Append("k1");
  keys.Append("k2");
  values.Append("a b");
  values.Append("c");
  LUIndexingInspector::ConvertIntoREST(indexing, rest, keys, values);
  // The ":" and "&" between the parts stay as they are although both are in the escape table, so
  // only the values pass through the encoder: "a b" becomes "a%20b".
  EXPECT_EQ(rest, "k1:a%20b&k2:c");
}

// The traces are checked in a separate program because they depend on the environment of the
// process. The two runs differ in LU_Verbose, and the quiet one must print the probe's own two
// lines and nothing else.
TEST(DerivationTraceTest, TraceLinesOfDerivationAndUploadAreExact) {
  luutest::TempDir work;
  const std::string probe = luutest::Probe("LUIndexingDerivation_probe");
  // These must match the paths the probe builds from its argument, as they appear in the expected
  // text below.
  const std::string part = work / "box.step", repository = work / "repository";
  luutest::ProgramResult quiet = luutest::RunProgram(probe, {work.path()}, {}, {"LU_Verbose"});
  EXPECT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "derive 0\nupload 0\n");

  luutest::ProgramResult verbose = luutest::RunProgram(probe, {work.path()}, {{"LU_Verbose", ""}});
  EXPECT_EQ(verbose.exitStatus, 0) << verbose.err;
  const std::string separator(96, '=');
  // The trace number runs on from the derivation into the upload, 0 to 4, so one more trace line
  // anywhere shifts all the later ones. The probe passes the document's own display name, here the
  // full path of the part, and the key is therefore the digest of that path.
  EXPECT_EQ(verbose.out, "[LU_TRACES-0]  Doc display name: '" + part + "'\n" + "[LU_TRACES-1]  Doc key: '" + Md5(part) +
                             "'\n" + "derive 0\n" + "[LU_TRACES-2]  " + separator + "\n\n" +
                             "[LU_TRACES-3]  Data streamed for query (tempo): '" + repository + ".zip'\n" +
                             "[LU_TRACES-4]  " + separator + "\n\n" + "upload 0\n");
}

}  // namespace
