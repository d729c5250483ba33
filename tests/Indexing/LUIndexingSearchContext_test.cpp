// The search context object: construction, settings, re-initialisation, the
// shared derivation operator, copies, the connection singleton's lifecycle,
// the derived representation path and bracketed lists.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Environment.h"
#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "LULightSpecs.h"
#include "LUOrbConnectionServices.h"
#include "PLMBasicFileUtilities.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKMathPoint2Df.h"

namespace {

// Takes the length in bytes, not in characters, so that text with multi-byte characters is copied
// whole.
std::string Text(const VOKUnicodeString& s) { return std::string(s.ConvertToChar(), s.GetLengthInByte()); }

// These lists count from 1, so the loop runs up to and including Size().
std::vector<std::string> Entries(const VOKListValVOKUnicodeString& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list.Size(); ++i) out.push_back(Text(list[i]));
  return out;
}

// The repository directory is asked for without naming an object: it belongs to the process, and
// the LUIndexing initialised last with a directory decides it.
std::string CurrentRepository() {
  VOKUnicodeString directory;
  PLMBasicFileUtilities::getIndexRepository(directory);
  return Text(directory);
}

class SearchContextTest : public luutest::HostTest {
 protected:
  // Cleared before anything else, so that a value inherited from the surrounding environment
  // cannot widen the window. A test that wants the variable sets it itself, before its first
  // object.
  void SetUp() override {
    luutest::UnsetEnv("LU_FakeServer");
    luutest::HostTest::SetUp();
  }
};

// The state expected right after construction, also when a directory was given. The text and the
// window size handed in hold other values first, so a getter that writes nothing is noticed. The
// width of 400 assumes that LU_FakeServer was not set when the setting was read.
void ExpectFreshState(LUIndexing& o) {
  EXPECT_FALSE(o.isMerkatContext());
  EXPECT_FALSE(o.isLumenContext());
  EXPECT_FALSE(o.isAButler());
  EXPECT_FALSE(o.isHyperSelection());
  EXPECT_EQ(o.getBehaviour(), 0);
  VOKUnicodeString id("previous");
  o.getButlerId(id);
  EXPECT_EQ(Text(id), "");
  EXPECT_NE(o.getIntentConfig(), nullptr);
  EXPECT_EQ(LUIndexingInspector::AppContext(o), 0);
  EXPECT_TRUE(LUIndexingInspector::DocKey(o).IsEmpty());
  EXPECT_TRUE(LUIndexingInspector::AppServerURL(o).IsEmpty());
  EXPECT_EQ(LUIndexingInspector::PLMIDs(o).Size(), 0);
  EXPECT_EQ(LUIndexingInspector::PLMValues(o).Size(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(LUIndexingInspector::BBOrigin(o)[i], 0.0);
    EXPECT_EQ(LUIndexingInspector::BBSize(o)[i], 0.0);
  }
  VOKMathPoint2Df size(-1.f, -1.f);
  o.getWindowDimension(size);
  EXPECT_EQ(size.x, 400.f);
  EXPECT_EQ(size.y, 785.f);
}

TEST_F(SearchContextTest, ANewObjectFromEitherConstructorStartsFresh) {
  {
    // The scope ends this object before the next is built, so the second constructor is tested
    // without another object alive.
    LUIndexing plain;
    ExpectFreshState(plain);
  }
  VOKUnicodeString dir((_temp / "derived").c_str());
  LUIndexing withDir(dir);
  ExpectFreshState(withDir);
  EXPECT_EQ(CurrentRepository(), _temp / "derived");
}

TEST_F(SearchContextTest, SetAppContextSelectsTheApplicationByExactName) {
  struct Case {
    const char* command;
    int context;  // -1: refused, the context stays
  } cases[] = {
      {"MerkatSearchCmd", 1}, {"LumenSearchCmd", 2},   {"merkatsearchcmd", -1}, {"MerkatSearchCmd ", -1}, {"", -1},
      {"LumenSearch", -1},    {"LumenSearchCmdX", -1}, {"other", -1},
  };
  for (const Case& c : cases) {
    // Each command is tried from all three contexts, so a refused one is seen to keep the context
    // rather than reset it: "other" sent to an object in context 2 leaves it at 2.
    for (int start : {0, 1, 2}) {
      LUIndexing o;
      if (start == 1) o.setAppContext("MerkatSearchCmd");
      if (start == 2) o.setAppContext("LumenSearchCmd");
      luutest::StdoutCapture capture;
      // The result is 0 for a refused command too, so a caller learns of the refusal from the
      // printed line or by asking for the context.
      EXPECT_EQ(o.setAppContext(c.command), 0);
      std::string printed = capture.Take();
      int expected = c.context < 0 ? start : c.context;
      EXPECT_EQ(LUIndexingInspector::AppContext(o), expected) << c.command;
      EXPECT_EQ(o.isMerkatContext(), expected == 1);
      EXPECT_EQ(o.isLumenContext(), expected == 2);
      EXPECT_EQ(printed, c.context < 0 ? "ERROR: wrong search command: '" + std::string(c.command) + "'\n" : "")
          << c.command;
    }
  }
}

TEST_F(SearchContextTest, ReinitialisationResetsTheApplicationAndKeepsTheRest) {
  LUIndexing o;
  o.setAppContext("MerkatSearchCmd");
  // Behaviour 2 is not the default, so finding it again later shows that it was kept.
  o.setBehaviour(2);
  LUIndexingInspector::DocKey(o) = "K";
  LUIndexingInspector::AppServerURL(o) = "https://apps/services";
  LUIndexingInspector::PLMIDs(o).Append("id");
  LUIndexingInspector::PLMValues(o).Append("v");
  LUIndexingInspector::Stream(o).write("old", 3);
  LUIndexing holder(o);  // keeps the first operator alive, so the new one cannot reuse its address
  DerIntentConfig* before = o.getIntentConfig();

  VOKUnicodeString dir((_temp / "derived").c_str());
  o.setDerivedObjectDir(dir);
  EXPECT_FALSE(o.isMerkatContext());
  // Just the application is reset. The behaviour, the key, the server URL, the identifiers and the
  // stream's contents stay, so whoever re-initialises an object in use has to call setAppContext
  // again.
  EXPECT_EQ(o.getBehaviour(), 2);
  EXPECT_TRUE(o.isHyperSelection());
  EXPECT_EQ(Text(LUIndexingInspector::DocKey(o)), "K");
  EXPECT_EQ(Text(LUIndexingInspector::AppServerURL(o)), "https://apps/services");
  EXPECT_EQ(Entries(LUIndexingInspector::PLMIDs(o)), std::vector<std::string>{"id"});
  EXPECT_EQ(LUIndexingInspector::Stream(o).content(), "old");
  EXPECT_NE(o.getIntentConfig(), nullptr);
  EXPECT_NE(o.getIntentConfig(), before);  // a fresh operator
  EXPECT_EQ(holder.getIntentConfig(), before);
  EXPECT_EQ(CurrentRepository(), _temp / "derived");

  // The second name of the same operation.
  o.setAppContext("LumenSearchCmd");
  VOKUnicodeString other((_temp / "other").c_str());
  // Checked separately so that both entry points keep the same effect: context reset, behaviour
  // kept, repository changed.
  LUIndexingInspector::InitDerivedObjectDir(o, other);
  EXPECT_FALSE(o.isLumenContext());
  EXPECT_EQ(o.getBehaviour(), 2);
  EXPECT_EQ(CurrentRepository(), _temp / "other");
}

TEST_F(SearchContextTest, SetBehaviourTakesOutOfRangeValuesAsStandard) {
  struct Case {
    int value, behaviour;
    const char* butlerId;
  } cases[] = {{0, 0, ""},  {1, 1, "StandardButler"}, {2, 2, ""},      {3, 0, ""},
               {-1, 0, ""}, {INT_MIN, 0, ""},         {INT_MAX, 0, ""}};
  for (const Case& c : cases) {
    LUIndexing o;
    // Starting from 1 separates the two ways of treating a bad value: 3 must lead to 0, while a
    // setter that ignored it would leave 1.
    o.setBehaviour(1);
    o.setBehaviour(c.value);
    EXPECT_EQ(o.getBehaviour(), c.behaviour) << c.value;
    EXPECT_EQ(o.isAButler(), c.behaviour == 1);
    EXPECT_EQ(o.isHyperSelection(), c.behaviour == 2);
    VOKUnicodeString id("previous");
    o.getButlerId(id);
    EXPECT_EQ(Text(id), c.butlerId) << c.value;
  }
}

TEST_F(SearchContextTest, FakeServerSetBeforeTheFirstObjectWidensTheWindowForTheProcess) {
  LUU_SKIP_ON_WINDOWS("the C runtime removes a variable set to the empty value");
  // Has to come before the first object, whose construction reads the variable.
  luutest::SetEnv("LU_FakeServer", "");  // set, with the empty value
  LUIndexing first;
  VOKMathPoint2Df size;
  first.getWindowDimension(size);
  EXPECT_EQ(size, VOKMathPoint2Df(800.f, 785.f));
  EXPECT_EQ(LUIndexingInspector::FakeServer(first), 1);

  luutest::UnsetEnv("LU_FakeServer");  // read once: clearing it now changes nothing
  LUIndexing second;
  second.getWindowDimension(size);
  EXPECT_EQ(size, VOKMathPoint2Df(800.f, 785.f));
  VOKUnicodeString dir((_temp / "d").c_str());
  // Re-initialising does not read the environment again either, so the width stays 800.
  first.setDerivedObjectDir(dir);
  first.getWindowDimension(size);
  EXPECT_EQ(size, VOKMathPoint2Df(800.f, 785.f));
}

// Being set is what counts, not the value: "0" widens the window just as "1" would.
TEST_F(SearchContextTest, FakeServerSetToAnyValueCounts) {
  luutest::SetEnv("LU_FakeServer", "0");
  LUIndexing o;
  VOKMathPoint2Df size;
  o.getWindowDimension(size);
  EXPECT_EQ(size, VOKMathPoint2Df(800.f, 785.f));
}

TEST_F(SearchContextTest, FakeServerSetAfterTheFirstObjectChangesNothing) {
  // This object settles the setting for those that follow, although the variable is unset at that
  // moment.
  LUIndexing first;
  VOKMathPoint2Df size;
  first.getWindowDimension(size);
  EXPECT_EQ(size, VOKMathPoint2Df(400.f, 785.f));
  luutest::SetEnv("LU_FakeServer", "1");
  LUIndexing second;
  second.getWindowDimension(size);
  EXPECT_EQ(size, VOKMathPoint2Df(400.f, 785.f));
  EXPECT_EQ(LUIndexingInspector::FakeServer(second), 0);
}

// Counts live objects to follow two lifetimes that differ. The operator lives as long as its last
// holder, while the connection goes as soon as one LUIndexing is destroyed, even if a copy
// remains.
TEST_F(SearchContextTest, TheSharedOperatorIsReleasedOnceWithTheLastHolder) {
  // Counts are taken relative to this base, so objects that were alive before the test do not
  // matter.
  long base = VOKStandalone::LiveObjectCount();
  auto source = std::make_unique<LUIndexing>();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 2);  // its operator and the connection's logon panel
  DerIntentConfig* shared = source->getIntentConfig();
  auto copy = std::make_unique<LUIndexing>(*source);
  EXPECT_EQ(copy->getIntentConfig(), shared);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 2);  // a copy makes nothing

  source.reset();  // the copy still holds the operator; the singleton went with the source
  // What is left is the operator held by the copy; the logon panel went with the connection.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);
  LULightSpecs specs;
  EXPECT_EQ(copy->supersedeSpecs(specs), 0);  // and still works with it
  EXPECT_EQ(copy->getIntentConfig(), shared);
  copy.reset();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);

  // The other order: the copy goes first.
  source = std::make_unique<LUIndexing>();
  copy = std::make_unique<LUIndexing>(*source);
  copy.reset();
  // The copy's end took the connection along, so the one object left is the operator that the
  // source still holds.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);
  EXPECT_EQ(source->supersedeSpecs(specs), 0);
  source.reset();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);
}

TEST_F(SearchContextTest, ACopyTakesEverythingAndSharesTheOperator) {
  LUIndexing source;
  source.setAppContext("LumenSearchCmd");
  source.setBehaviour(1);
  LUIndexingInspector::DocKey(source) = "K";
  LUIndexingInspector::AppServerURL(source) = "https://apps/services";
  LUIndexingInspector::PLMIDs(source).Append("id");
  LUIndexingInspector::PLMValues(source).Append("v");
  LUIndexingInspector::Stream(source).write("streamed", 8);

  LUIndexing copy(source);
  EXPECT_TRUE(copy.isLumenContext());
  EXPECT_TRUE(copy.isAButler());
  EXPECT_EQ(Text(LUIndexingInspector::DocKey(copy)), "K");
  EXPECT_EQ(Text(LUIndexingInspector::AppServerURL(copy)), "https://apps/services");
  EXPECT_EQ(Entries(LUIndexingInspector::PLMIDs(copy)), Entries(LUIndexingInspector::PLMIDs(source)));
  EXPECT_EQ(Entries(LUIndexingInspector::PLMValues(copy)), Entries(LUIndexingInspector::PLMValues(source)));
  EXPECT_EQ(LUIndexingInspector::Stream(copy).content(), "streamed");
  // The operator is shared by address, unlike the lists, the texts and the stream, which are
  // copied by value.
  EXPECT_EQ(copy.getIntentConfig(), source.getIntentConfig());
  // The stream is the copy's own.
  LUIndexingInspector::Stream(copy).write("+", 1);
  EXPECT_EQ(LUIndexingInspector::Stream(source).content(), "streamed");
}

TEST_F(SearchContextTest, AssignmentReleasesTheTargetsOperatorAndSharesTheSources) {
  long base = VOKStandalone::LiveObjectCount();
  {
    LUIndexing source;
    source.setAppContext("MerkatSearchCmd");
    source.setBehaviour(2);
    LUIndexingInspector::DocKey(source) = "K";
    LUIndexing target;
    target.setBehaviour(1);
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 3);  // two operators, one logon panel

    // Assignment has to release the operator the target held before taking over the source's.
    // Without that release the count would stay at base + 3.
    LUIndexing& result = (target = source);
    EXPECT_EQ(&result, &target);
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 2);  // the target's own operator is gone
    EXPECT_EQ(target.getIntentConfig(), source.getIntentConfig());
    EXPECT_TRUE(target.isMerkatContext());
    EXPECT_EQ(target.getBehaviour(), 2);
    EXPECT_EQ(Text(LUIndexingInspector::DocKey(target)), "K");

    // Assigning between holders of the same operator, and to itself, releases nothing.
    target = source;
    LUIndexing& self = target;
    target = self;
    // Two objects remain, the shared operator and the logon panel. Releasing before taking hold
    // would go wrong here, since on self-assignment the operator released is the one still needed.
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 2);
    EXPECT_EQ(target.getIntentConfig(), source.getIntentConfig());

    // Re-initialising one holder gives it a fresh operator and leaves the other's alone.
    VOKUnicodeString dir((_temp / "d").c_str());
    target.setDerivedObjectDir(dir);
    EXPECT_NE(target.getIntentConfig(), source.getIntentConfig());
    // The target's new operator, the source's unchanged one and the logon panel.
    EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 3);
  }
  // Both objects have ended here in the reverse order of their making, and the shared counts still
  // return to the base.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);
}

TEST_F(SearchContextTest, DestroyingAnyObjectDestroysTheConnectionAndTheSurvivorMakesAFreshOne) {
  long base = VOKStandalone::LiveObjectCount();
  // Held by pointer so that it can be destroyed in the middle of the test while the survivor lives
  // on.
  auto first = std::make_unique<LUIndexing>();
  LUIndexing survivor;
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 3);  // two operators, one shared connection

  // Give the connection kept values.
  VOKStandalone::SetStartupArgument("Url", "https://platform/");
  VOKStandalone::SetStartupArgument("tenant", "T");
  VOKStandalone::SetStartupArgument("Cas", "ticket");
  VOKStandalone::SetStartupArgument("MyAppsURL", "https://apps/");
  VOKUnicodeString mainURL, platform, tenant, ticket, workbench;
  ASSERT_NE(LUOrbConnectionServices::GetConnectionServices(), nullptr);
  ASSERT_FALSE(FAILED(LUOrbConnectionServices::GetConnectionServices()->GetLoginInformation(mainURL, platform, tenant,
                                                                                            ticket, workbench)));
  // With "Url" gone, a later login can succeed only from values the connection kept. That makes
  // the failure further down evidence of a new connection.
  VOKStandalone::RemoveStartupArgument("Url");

  first.reset();
  // Just the survivor's operator is left.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);  // the connection went with it

  VOKUnicodeString dir((_temp / "d").c_str());
  survivor.setDerivedObjectDir(dir);  // its next initialisation makes the connection again
  // The survivor's operator, renewed by the re-initialisation, and the logon panel of the new
  // connection.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 2);
  // Each text starts as "caller", so a failed call that cleared or filled its output would show.
  VOKUnicodeString outMain("caller"), outPlatform("caller"), outTenant("caller"), outTicket("caller"),
      outWorkbench("caller");
  EXPECT_TRUE(FAILED(LUOrbConnectionServices::GetConnectionServices()->GetLoginInformation(
      outMain, outPlatform, outTenant, outTicket, outWorkbench)));
  EXPECT_EQ(Text(outMain), "caller");  // a fresh connection has no kept values to give
  EXPECT_EQ(Text(outTicket), "caller");
}

// Without a document key there is no directory to build on. The path handed in is emptied, so a
// caller can test it with IsEmpty() and does not go on with an old path.
TEST_F(SearchContextTest, RepPathBeforeAnyDerivationPrintsAndGivesNothing) {
  LUIndexing o;
  VOKUnicodeString path("previous");
  luutest::StdoutCapture capture;
  o.getRepPath(path);
  EXPECT_EQ(capture.Take(), "ERROR: no output dir for derived data!!!!\n");
  EXPECT_TRUE(path.IsEmpty());
  EXPECT_TRUE(o.getMetadataDir().IsEmpty());
}

TEST_F(SearchContextTest, RepPathOfADerivedDocumentLiesInItsRepositoryDirectory) {
  std::string repository = _temp / "repo";
  // The key's directory must exist on disk for a path to be given; the next test leaves it out and
  // gets an empty one. The file rep.vxr itself is never created here, so its presence is not
  // checked by getRepPath.
  std::filesystem::create_directories(repository + "/K");
  VOKUnicodeString dir(repository.c_str());
  LUIndexing o(dir);
  LUIndexingInspector::DocKey(o) = "K";
  VOKUnicodeString path;
  luutest::StdoutCapture capture;
  o.getRepPath(path);
  EXPECT_EQ(capture.Take(), "");
  // For a repository at <temp>/repo and the key K this is <temp>/repo/K/rep.vxr, with the
  // platform's separator between the parts added.
  EXPECT_EQ(Text(path), repository + VOK_PATH_SEPARATOR "K" VOK_PATH_SEPARATOR "rep.vxr");
  EXPECT_EQ(Text(o.getMetadataDir()), repository + VOK_PATH_SEPARATOR "K");
}

TEST_F(SearchContextTest, RepPathOfAKeyWithoutDirectoryPrintsAndGivesNothing) {
  VOKUnicodeString dir((_temp / "repo").c_str());
  LUIndexing o(dir);
  // The key is set but its directory was never made. The message differs from the one for an
  // object without a key, which lets the two causes be told apart.
  LUIndexingInspector::DocKey(o) = "K";
  VOKUnicodeString path("previous");
  luutest::StdoutCapture capture;
  o.getRepPath(path);
  EXPECT_EQ(capture.Take(), "ERROR: no output rep!!!!\n");
  EXPECT_TRUE(path.IsEmpty());
  EXPECT_TRUE(o.getMetadataDir().IsEmpty());
}

// The first and last characters are removed and the rest is split at semicolons. From "(a;;b)" the
// inner text "a;;b" gives "a", an empty piece and "b". When nothing is left inside, as with "()",
// no piece is added, not even an empty one.
TEST_F(SearchContextTest, StrToArrayAppendsTheInnerPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"(x)", {"x"}},
      {"(p;q;r)", {"p", "q", "r"}},
      {"[1.5;-2;3e1]", {"1.5", "-2", "3e1"}},                     // the first and last characters go whatever they are
      {"(\xC3\xA9;\xE2\x82\xAC)", {"\xC3\xA9", "\xE2\x82\xAC"}},  // positions are characters
      {"(a;;b)", {"a", "", "b"}},
      {"()", {}},
      {"(", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    VOKListValVOKUnicodeString list;
    // An entry already in the list must stay in front, since the pieces are appended.
    list.Append("held");
    VOKUnicodeString text(c.text);
    LUIndexing::strToArray(text, list);
    std::vector<std::string> expected{"held"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(Entries(list), expected) << c.text;
  }
}

TEST_F(SearchContextTest, SupersedeSpecsStreamsAfterWhatTheStreamHeld) {
  LUIndexing o;
  LUIndexingInspector::Stream(o).write("held", 4);
  LULightSpecs specs;
  EXPECT_EQ(o.supersedeSpecs(specs), 0);
  // Just the first four bytes are compared: they must still be "held", whatever the specs write
  // after them.
  EXPECT_EQ(LUIndexingInspector::Stream(o).content().substr(0, 4), "held");
}

TEST_F(SearchContextTest, SupersedeSpecsWithoutAnOperatorGivesOneAndStreamsNothing) {
  LUIndexing o;
  // Brings about the state of an object whose operator could not be made. supersedeSpecs must then
  // report 1 and leave the stream exactly as it was.
  LUIndexingInspector::DropIntentConfig(o);
  ASSERT_EQ(o.getIntentConfig(), nullptr);
  LUIndexingInspector::Stream(o).write("held", 4);
  LULightSpecs specs;
  EXPECT_EQ(o.supersedeSpecs(specs), 1);
  EXPECT_EQ(LUIndexingInspector::Stream(o).content(), "held");
}

}  // namespace
