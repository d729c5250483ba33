// lusearch import: archives and hexadecimal texts made here, run through the
// real program in a temporary area of the test's own.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "PLMBasicFileUtilities.h"
#include "Privileges.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

using luutest::HexOf;
using luutest::ListTree;
using luutest::MakeZip;
using luutest::ReadFile;
using luutest::RunProgram;
using luutest::WriteFile;

namespace {

const std::string kSep = VOK_PATH_SEPARATOR;

class ImportCommandTest : public luutest::HostTest {
 protected:
  // Adds the test's own output directory and temporary area to each run. Tests that choose another
  // --out, or leave it out, call RunProgram themselves.
  luutest::ProgramResult Import(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--out", Out()});
    return RunProgram(LUSEARCH_PATH, arguments, {{"LUU_TEMPORARY_AREA", Area()}}, {"LU_Verbose"});
  }
  std::string Area() const { return _temp / "area"; }
  std::string Out() const { return _temp / "out"; }
  // Where the program unpacks the archive it wrote for a kind.
  std::string Extraction(const char* archiveName) const {
    std::string written = Area() + VOK_PATH_SEPARATOR "DataRepository" VOK_PATH_SEPARATOR + archiveName;
    VOKUnicodeString digest;
    // The directory is named by the MD5 of the archive's path, not of its content. All imports of
    // one kind in one area therefore unpack into the same directory.
    PLMBasicFileUtilities::computeMD5FromString(written.c_str(), digest);
    return Area() + VOK_PATH_SEPARATOR + digest.ConvertToChar();
  }
};

// The model file's path as printed (one line) is `relative` in a new directory of its own under
// `out`, named after the part `name`: gives that directory, or fails.
::testing::AssertionResult IsCopy(const std::string& printed, const std::string& out, const std::string& name,
                                  const std::string& relative, std::string* directory = nullptr) {
  // For the directory /t/out, the name CAT-1 and the file m.stp, a line such as
  // /t/out/CAT-1-a1B2c3/m.stp is accepted, and its suffix is a1B2c3.
  const std::string start = out + kSep + name + "-", end = kSep + relative + "\n";
  // The length is checked first: it keeps the start and the end from overlapping, and the length
  // of the suffix below from going under zero.
  if (printed.size() < start.size() + end.size() || printed.compare(0, start.size(), start) != 0 ||
      printed.compare(printed.size() - end.size(), end.size(), end) != 0)
    return ::testing::AssertionFailure() << "'" << printed << "' is not " << start << "XXXXXX" << end;
  const std::string suffix = printed.substr(start.size(), printed.size() - end.size() - start.size());
  // Letters and digits only, so a path separator in the suffix, which would mean a deeper
  // directory, is refused as well.
  if (suffix.size() < 6 ||
      suffix.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
    return ::testing::AssertionFailure() << "'" << printed << "' has no suffix of its own";
  if (directory) *directory = start + suffix;
  return ::testing::AssertionSuccess();
}

TEST_F(ImportCommandTest, PrintsTheModelFileOfEachKind) {
  // For each kind, the file it must choose and the name of the archive from which Extraction works
  // out the library's directory.
  struct Case {
    const char* kind;
    const char* model;
    const char* archiveName;
  } cases[] = {
      {"native", "m.VOKPart", "VOKPart.zip"}, {"other", "m.KRBPRT", "KRBPrt.zip"}, {"step", "m.stp", "STEP.zip"}};
  std::string archive = _temp / "part.zip";
  // One archive holds a model of every kind, so the kind alone decides which is printed. Each
  // model contains the name of its kind, which is what the copy is compared with.
  ASSERT_TRUE(MakeZip(archive, {{"m.VOKPart", "native"}, {"m.KRBPRT", "other"}, {"m.stp", "step"}, {"r.txt", "r"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    luutest::ProgramResult result = Import({"import", archive, "--id", "CAT-1", "--kind", c.kind});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::string copy;
    ASSERT_TRUE(IsCopy(result.out, Out(), "CAT-1", c.model, &copy));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(copy + kSep + c.model), c.kind);
    // The whole part is copied, and the library's own extraction is left as it unpacked it.
    EXPECT_EQ(ListTree(copy), (std::vector<std::string>{"m.KRBPRT", "m.VOKPart", "m.stp", "r.txt"}));
    EXPECT_EQ(ListTree(Extraction(c.archiveName)), ListTree(copy));
  }
}

TEST_F(ImportCommandTest, TakesTheArchiveAsHexadecimalTextInEitherCase) {
  std::string archive = _temp / "part.zip";
  ASSERT_TRUE(MakeZip(archive, {{"dir/model.stp", "ISO-10303-21;"}}));
  std::string hex = HexOf(ReadFile(archive));
  // Turned to small letters here; the test of names beyond ASCII passes the text just as HexOf
  // gives it. The cast is needed because tolower is undefined for negative characters.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The line end is on purpose: it must be left out when the digits are counted, or the length
  // would be odd and the text refused.
  WriteFile(_temp / "part.hex", hex + "\n");
  luutest::ProgramResult result = Import({"import", "--hex", _temp / "part.hex", "--id", "CAT-1", "--kind", "step"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::string copy;
  ASSERT_TRUE(IsCopy(result.out, Out(), "CAT-1", "dir" + kSep + "model.stp", &copy));
  EXPECT_EQ(ReadFile(copy + kSep + "dir" + kSep + "model.stp"), "ISO-10303-21;");
}

// Names in UTF-8 beyond ASCII, with spaces, reach their files (on Windows through the UTF-16
// calls, whatever the code page); the part's own directory takes the plain characters of its id.
TEST_F(ImportCommandTest, NamesBeyondAsciiReachTheirFiles) {
  const std::string plain = _temp / "part.zip";
  ASSERT_TRUE(MakeZip(plain, {{"mÃ©.stp", "step"}}));
  const std::string archive = _temp / "pièce é.zip", hex = _temp / "texte ü.hex", out = _temp / "sortie é";
  // The archive is made under a plain name and its bytes are written again under the accented
  // ones, so that only the program's handling of such names is tested here.
  WriteFile(archive, ReadFile(plain));
  WriteFile(hex, HexOf(ReadFile(plain)));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"import", archive, "--id", "CAT-é", "--kind", "step", "--out", out},
        std::vector<std::string>{"import", "--hex", hex, "--id", "CAT-é", "--kind", "step", "--out", out}}) {
    SCOPED_TRACE(arguments[1]);
    // Run without the Import helper, which would add a second --out.
    luutest::ProgramResult result =
        RunProgram(LUSEARCH_PATH, arguments, {{"LUU_TEMPORARY_AREA", Area()}}, {"LU_Verbose"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::string copy;
    // The accented letter of the id is two bytes in UTF-8 and each becomes an underscore, hence
    // two of them. The name of the entry inside the archive is kept as it is.
    ASSERT_TRUE(IsCopy(result.out, out, "CAT-__", "mÃ©.stp", &copy));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(copy + kSep + "mÃ©.stp"), "step");
  }
  luutest::ProgramResult missing = Import({"import", _temp / "absente é.zip", "--id", "C", "--kind", "step"});
  EXPECT_EQ(missing.exitStatus, 1);
  // The path must come back in the message with its accent unharmed.
  EXPECT_EQ(missing.err, "lusearch: cannot read the archive '" + (_temp / "absente é.zip") + "'\n");
}

// The printed model file is the caller's: later imports of the kind (which empty the extraction
// directory and unpack there) leave it, and the rest of its part, as they were; only the user may
// read them.
TEST_F(ImportCommandTest, ThePrintedModelFileKeepsItsPartWhateverLaterImportsDo) {
  const std::string a = _temp / "a.zip", b = _temp / "b.zip";
  ASSERT_TRUE(MakeZip(a, {{"asm/a.stp", "part A"}, {"asm/sub/a.txt", "A's note"}}));
  ASSERT_TRUE(MakeZip(b, {{"b.stp", "part B"}}));
  luutest::ProgramResult first = Import({"import", a, "--id", "A", "--kind", "step"});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  std::string copyA, copyB;
  ASSERT_TRUE(IsCopy(first.out, Out(), "A", "asm" + kSep + "a.stp", &copyA));
  // The same id and the same kind as the first import, so both share the extraction directory and
  // the start of the copy's name. Only the suffix keeps the two copies apart.
  luutest::ProgramResult second = Import({"import", b, "--id", "A", "--kind", "step"});
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  ASSERT_TRUE(IsCopy(second.out, Out(), "A", "b.stp", &copyB));
  EXPECT_NE(copyA, copyB);
  // The printed line without its line end is used directly as a path, as a caller would use it.
  EXPECT_EQ(ReadFile(first.out.substr(0, first.out.size() - 1)), "part A");
  EXPECT_EQ(ReadFile(copyA + kSep + "asm" + kSep + "sub" + kSep + "a.txt"), "A's note");
  EXPECT_EQ(ListTree(copyA), (std::vector<std::string>{"asm", "asm/a.stp", "asm/sub", "asm/sub/a.txt"}));
  EXPECT_EQ(ReadFile(second.out.substr(0, second.out.size() - 1)), "part B");
  // Nothing of the first part is left in the shared directory, which is why the copies are needed.
  EXPECT_EQ(ListTree(Extraction("STEP.zip")), std::vector<std::string>{"b.stp"});
#ifdef _WIN32
  if (!luutest::UnderWine()) {
    EXPECT_TRUE(luutest::IsOwnerOnly(copyA));
    EXPECT_TRUE(luutest::IsOwnerOnly(copyA + "\\asm\\a.stp"));
  }
#else
  struct stat info;
  ASSERT_EQ(stat(copyA.c_str(), &info), 0);
  // The wider mask also covers the set-user, set-group and sticky bits, so none of these may be
  // set either: a directory's 040700 becomes 0700.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((copyA + "/asm/sub").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((copyA + "/asm/a.stp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
#endif
}

// Without --out the part's directory is made in the current directory, and the path printed is
// whole, whatever directory it is read from later.
TEST_F(ImportCommandTest, WithoutOutThePartIsCopiedIntoTheCurrentDirectory) {
  LUU_SKIP_ON_WINDOWS("no POSIX shell to start the program in another directory");
  const std::string archive = _temp / "part.zip", here = _temp / "here";
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "step"}}));
  ASSERT_TRUE(std::filesystem::create_directories(here));
  // The shell takes the first argument after its script as $0, here the directory to enter, and
  // the rest as the command. With exec the program replaces the shell, so the exit status is the
  // program's own.
  luutest::ProgramResult result = RunProgram(
      "/bin/sh",
      {"-c", "cd \"$0\" && exec \"$@\"", here, LUSEARCH_PATH, "import", archive, "--id", "C", "--kind", "step"},
      {{"LUU_TEMPORARY_AREA", Area()}}, luutest::SystemVariables());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::string copy;
  ASSERT_TRUE(IsCopy(result.out, here, "C", "m.stp", &copy));
  EXPECT_EQ(ReadFile(copy + "/m.stp"), "step");
}

TEST_F(ImportCommandTest, AnOutThatCannotHoldThePartIsNamed) {
  const std::string archive = _temp / "part.zip", file = _temp / "file";
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "step"}}));
  // A regular file stands where a parent directory is needed, so making the directory below it
  // fails whatever the user's rights.
  WriteFile(file, "x");
  luutest::ProgramResult result =
      RunProgram(LUSEARCH_PATH, {"import", archive, "--id", "C", "--kind", "step", "--out", file + "/below"},
                 {{"LUU_TEMPORARY_AREA", Area()}}, luutest::SystemVariables());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  const std::string start = "lusearch: cannot make the directory '" + file + "/below': ";
  // Only the start is compared, since the reason after it may differ from system to system. The
  // count of line ends then makes sure that the whole message is one line.
  EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST_F(ImportCommandTest, FailuresNameTheFileAtFault) {
  std::string two = _temp / "two.zip", none = _temp / "none.zip", hostile = _temp / "hostile.zip";
  ASSERT_TRUE(MakeZip(two, {{"a.stp", "1"}, {"b.stp", "2"}}));
  ASSERT_TRUE(MakeZip(none, {{"a.txt", "1"}}));
  // The name of this entry climbs out of the directory it is unpacked into.
  ASSERT_TRUE(MakeZip(hostile, {{"../escape.stp", "1"}}));
  WriteFile(_temp / "odd.hex", "504B0");
  // Five digits make two bytes and a half, so the text cannot be decoded.
  WriteFile(_temp / "blank.hex", "\n");
  WriteFile(_temp / "empty.zip", "");
  WriteFile(_temp / "text.zip", "not an archive");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
    // Standard output is empty in each case but that of the odd digits, where a line is expected
    // there beside the program's own message on standard error.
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
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.out);
  }
  // The entry contains a character, so an escaped file would not read as empty. The extraction
  // directory lies directly in the area, so one step up is the area itself; the directory above it
  // is checked too.
  EXPECT_TRUE(ReadFile(_temp / "escape.stp").empty());
  EXPECT_TRUE(ReadFile(Area() + "/escape.stp").empty());
}

// A pipe given as the input is refused at once: opening it would wait for a writer that never comes.
// (Windows has no pipes among the files: there the input is a directory.)
TEST_F(ImportCommandTest, RefusesAnInputThatIsNotARegularFile) {
  // Named like an archive, so it is the type of the file that is refused and not its name.
  const std::string pipe = _temp / "part.zip";
#ifdef _WIN32
  ASSERT_TRUE(std::filesystem::create_directory(luutest::FsPath(pipe)));
#else
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
#endif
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
  std::string archive = _temp / "part.zip";
  ASSERT_TRUE(MakeZip(archive, {{"m.stp", "step"}}));
  // A sound text of the same archive, so that giving both inputs at once is the only thing wrong
  // in the case that uses it.
  WriteFile(_temp / "part.hex", HexOf(ReadFile(archive)));
  // An unknown kind, no id, no kind, no input, two inputs and an empty id. The files named are
  // good, so the command line alone is at fault and the status is 2, where input that cannot be
  // used gives 1.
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
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
