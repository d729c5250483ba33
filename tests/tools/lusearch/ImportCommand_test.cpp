// lusearch import: archives and hexadecimal texts made here, run through the
// real program in a temporary area of the test's own.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "PLMBasicFileUtilities.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

using luutest::HexOf;
using luutest::MakeZip;
using luutest::ReadFile;
using luutest::RunProgram;
using luutest::WriteFile;

namespace {

// Runs the import command as a separate program on archives and hexadecimal texts built in the
// test's temporary directory, then checks its exit status, both output streams and the unpacked
// model. Import directs the program's work into Area through LUU_TEMPORARY_AREA, and Extraction
// computes the directory below it where the model must appear, so that the printed path can be
// compared whole. The tests cover successful imports first, then inputs that end with status 1 and
// command lines that end with status 2.
class ImportCommandTest : public luutest::HostTest {
 protected:
  luutest::ProgramResult Import(const std::vector<std::string>& arguments) {
    // LU_Verbose is unset for the program because trace lines would break the exact comparisons of
    // its output.
    return RunProgram(LUSEARCH_PATH, arguments, {{"LUU_TEMPORARY_AREA", Area()}}, {"LU_Verbose"});
  }
  std::string Area() const { return _temp / "area"; }
  // Where the program unpacks the archive it wrote for a kind.
  std::string Extraction(const char* archiveName) const {
    // The directory is named after the MD5 of this path's text, not of the archive's content. Its
    // spelling, separators included, must therefore equal the program's byte for byte, or the
    // digest names another directory.
    std::string written = Area() + VOK_PATH_SEPARATOR "DataRepository" VOK_PATH_SEPARATOR + archiveName;
    VOKUnicodeString digest;
    PLMBasicFileUtilities::computeMD5FromString(written.c_str(), digest);
    return Area() + VOK_PATH_SEPARATOR + digest.ConvertToChar();
  }
};

TEST_F(ImportCommandTest, PrintsTheModelFileOfEachKind) {
  struct Case {
    const char* kind;
    const char* model;
    const char* archiveName;
  } cases[] = {
      {"native", "m.VOKPart", "VOKPart.zip"}, {"other", "m.KRBPRT", "KRBPrt.zip"}, {"step", "m.stp", "STEP.zip"}};
  std::string archive = _temp / "part.zip";
  // One archive serves the three kinds, so the kind alone decides which file is picked: "step"
  // must give m.stp, and the models of other kinds do not count as a second match.
  ASSERT_TRUE(MakeZip(archive, {{"m.VOKPart", "native"}, {"m.KRBPRT", "other"}, {"m.stp", "step"}, {"r.txt", "r"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    luutest::ProgramResult result = Import({"import", archive, "--id", "CAT-1", "--kind", c.kind});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::string model = Extraction(c.archiveName) + VOK_PATH_SEPARATOR + c.model;
    EXPECT_EQ(result.out, model + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(ReadFile(model).empty());
  }
}

TEST_F(ImportCommandTest, TakesTheArchiveAsHexadecimalTextInEitherCase) {
  std::string archive = _temp / "part.zip";
  ASSERT_TRUE(MakeZip(archive, {{"dir/model.stp", "ISO-10303-21;"}}));
  std::string hex = HexOf(ReadFile(archive));
  // HexOf writes upper case, so the text is lowered here; the upper-case form is imported in the
  // next test. The inner cast keeps tolower within the range of values it accepts.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The added line end checks that the text may end as a text file does, although it is no
  // hexadecimal digit.
  WriteFile(_temp / "part.hex", hex + "\n");
  luutest::ProgramResult result = Import({"import", "--hex", _temp / "part.hex", "--id", "CAT-1", "--kind", "step"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The entry's own directory "dir" must survive unpacking and show in the printed path.
  std::string model = Extraction("STEP.zip") + VOK_PATH_SEPARATOR "dir" VOK_PATH_SEPARATOR "model.stp";
  EXPECT_EQ(result.out, model + "\n");
  EXPECT_EQ(ReadFile(model), "ISO-10303-21;");
}

// Names in UTF-8 beyond ASCII, with spaces, reach their files (on Windows through the UTF-16
// calls, whatever the code page).
TEST_F(ImportCommandTest, NamesBeyondAsciiReachTheirFiles) {
  const std::string plain = _temp / "part.zip";
  // libzip gets an ASCII path here, and the finished bytes are then copied under the accented
  // names, so those names are met only when the files are written and when the program reads them.
  ASSERT_TRUE(MakeZip(plain, {{"m.stp", "step"}}));
  const std::string archive = _temp / "pièce é.zip", hex = _temp / "texte ü.hex";
  WriteFile(archive, ReadFile(plain));
  WriteFile(hex, HexOf(ReadFile(plain)));
  // One path serves both runs, since it depends on the area and the kind but not on the input's
  // name or the id. The second run therefore has to succeed with the first one's model already in
  // place.
  const std::string model = Extraction("STEP.zip") + VOK_PATH_SEPARATOR + "m.stp";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"import", archive, "--id", "CAT-é", "--kind", "step"},
        std::vector<std::string>{"import", "--hex", hex, "--id", "CAT-é", "--kind", "step"}}) {
    SCOPED_TRACE(arguments[1]);
    luutest::ProgramResult result = Import(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, model + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(model), "step");
  }
  luutest::ProgramResult missing = Import({"import", _temp / "absente é.zip", "--id", "C", "--kind", "step"});
  EXPECT_EQ(missing.exitStatus, 1);
  // The accented name must come back in the message as the same UTF-8 bytes that were given.
  EXPECT_EQ(missing.err, "lusearch: cannot read the archive '" + (_temp / "absente é.zip") + "'\n");
}

TEST_F(ImportCommandTest, FailuresNameTheFileAtFault) {
  std::string two = _temp / "two.zip", none = _temp / "none.zip", hostile = _temp / "hostile.zip";
  ASSERT_TRUE(MakeZip(two, {{"a.stp", "1"}, {"b.stp", "2"}}));
  ASSERT_TRUE(MakeZip(none, {{"a.txt", "1"}}));
  // Unpacked in the area's digest directory, "../escape.stp" would land directly in the area. The
  // two checks at the end of the test look there and one level higher.
  ASSERT_TRUE(MakeZip(hostile, {{"../escape.stp", "1"}}));
  // Five digits leave the last byte half given, which is a different failure from the lone line
  // end of blank.hex.
  WriteFile(_temp / "odd.hex", "504B0");
  WriteFile(_temp / "blank.hex", "\n");
  WriteFile(_temp / "empty.zip", "");
  WriteFile(_temp / "text.zip", "not an archive");
  // In these cases out is empty except for odd.hex, whose "Error:" line goes to standard output
  // while the program's own message goes to standard error.
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
    std::string out;
  } cases[] = {
      {{"import", _temp / "missing.zip", "--id", "C", "--kind", "step"},
       "lusearch: cannot read the archive '" + (_temp / "missing.zip") + "'\n",
       ""},
      {{"import", _temp / "empty.zip", "--id", "C", "--kind", "step"},
       "lusearch: the archive '" + (_temp / "empty.zip") + "' is empty\n",
       ""},
      {{"import", two, "--id", "C", "--kind", "step"},
       "lusearch: the archive of '" + two + "' holds more than one .stp file\n",
       ""},
      {{"import", none, "--id", "C", "--kind", "step"},
       "lusearch: cannot unpack the archive of '" + none + "' safely, or it holds no .stp file\n",
       ""},
      {{"import", hostile, "--id", "C", "--kind", "step"},
       "lusearch: cannot unpack the archive of '" + hostile + "' safely, or it holds no .stp file\n",
       ""},
      {{"import", _temp / "text.zip", "--id", "C", "--kind", "native"},
       "lusearch: cannot unpack the archive of '" + (_temp / "text.zip") + "' safely, or it holds no .VOKPart file\n",
       ""},
      {{"import", "--hex", _temp / "odd.hex", "--id", "C", "--kind", "step"},
       "lusearch: '" + (_temp / "odd.hex") + "' is not hexadecimal text of even length\n",
       "Error: number of char should be even!\n"},
      {{"import", "--hex", _temp / "blank.hex", "--id", "C", "--kind", "step"},
       "lusearch: '" + (_temp / "blank.hex") + "' holds no hexadecimal text\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    luutest::ProgramResult result = Import(c.arguments);
    // These are EXPECT checks, so one failing case does not hide the results of those after it.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.out);
  }
  // An entry that had escaped would hold "1", so an empty read means that nothing was written
  // there.
  EXPECT_TRUE(ReadFile(_temp / "escape.stp").empty());
  EXPECT_TRUE(ReadFile(Area() + "/escape.stp").empty());
}

// A pipe given as the input is refused at once: opening it would wait for a writer that never comes.
// (Windows has no pipes among the files: there the input is a directory.)
TEST_F(ImportCommandTest, RefusesAnInputThatIsNotARegularFile) {
  const std::string pipe = _temp / "part.zip";
#ifdef _WIN32
  ASSERT_TRUE(std::filesystem::create_directory(luutest::FsPath(pipe)));
#else
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
#endif
  // The same path is given once as the archive and once as the text, because each form of input
  // has its own wording for the refusal.
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"import", pipe, "--id", "CAT-1", "--kind", "step"},
       "lusearch: the archive '" + pipe + "' is not a regular file\n"},
      {{"import", "--hex", pipe, "--id", "CAT-1", "--kind", "step"},
       "lusearch: the hexadecimal text '" + pipe + "' is not a regular file\n"},
  };
  for (const Case& c : cases) {
    luutest::ProgramResult result = Import(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(ImportCommandTest, BadUsageExitsWithTwo) {
  // The archive and the text are both valid, so that status 2 can come only from the command line
  // and not from a bad input, which would give 1.
  std::string archive = _temp / "part.zip";
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "step"}}));
  WriteFile(_temp / "part.hex", HexOf(ReadFile(archive)));
  // Each row breaks one rule: an unknown kind, no id, no kind, no input, two inputs at once, and
  // an id that is present but empty.
  std::vector<std::vector<std::string>> cases{
      {"import", archive, "--id", "C", "--kind", "iges"},
      {"import", archive, "--kind", "step"},
      {"import", archive, "--id", "C"},
      {"import", "--id", "C", "--kind", "step"},
      {"import", archive, "--hex", _temp / "part.hex", "--id", "C", "--kind", "step"},
      {"import", archive, "--id", "", "--kind", "step"},
  };
  for (const auto& arguments : cases) {
    luutest::ProgramResult result = Import(arguments);
    EXPECT_EQ(result.exitStatus, 2) << arguments.size();
    EXPECT_EQ(result.err.rfind("lusearch: ", 0), 0u) << result.err;
    // Together with the prefix check, exactly one line end means a single message with no usage
    // text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
