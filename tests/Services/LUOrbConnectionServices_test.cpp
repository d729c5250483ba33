// The platform connection: the login information composed from start-up
// arguments, the tenant fallback, kept values and the singleton's lifecycle.
#include "LUOrbConnectionServices.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "Environment.h"
#include "StandaloneHost.h"
#include "TestSupport.h"

namespace {

// Takes the length in bytes from the string itself, so multi-byte UTF-8 text is copied whole: one
// character written as \xC3\xA9 counts as 2.
std::string Text(const VOKUnicodeString& s) { return std::string(s.ConvertToChar(), s.GetLengthInByte()); }

// The fixed part of each main URL. The Url argument stands before it, and the platform and tenant
// parameters, if there are any, follow it.
const std::string kLogin = "qxeLogin.jsp?disableAutoLogin=true";

// Copies of the result and the five outputs of one call, so that a test can still compare them
// after the singleton is destroyed.
struct Login {
  HRESULT result;
  std::string mainURL, platform, tenant, ticket, workbench;
};

// One call on the singleton with outputs that start as "caller".
Login Ask() {
  // The sentinel tells an output that was left alone, which still reads "caller", from one that
  // was set to an empty text.
  VOKUnicodeString mainURL("caller"), platform("caller"), tenant("caller"), ticket("caller"), workbench("caller");
  LUOrbConnectionServices* services = LUOrbConnectionServices::GetConnectionServices();
  EXPECT_NE(services, nullptr);
  // This function returns a value, so it cannot use ASSERT_NE. The null check is repeated here,
  // and a null singleton is reported as E_FAIL with the sentinels in place.
  HRESULT hr = services ? services->GetLoginInformation(mainURL, platform, tenant, ticket, workbench) : E_FAIL;
  return {hr, Text(mainURL), Text(platform), Text(tenant), Text(ticket), Text(workbench)};
}

// Fixture that gives each test a known environment and start-up arguments and destroys the
// singleton afterwards. The service remembers values between calls, and the tenant variable even
// beyond the singleton, so what a test sees depends on which calls came before it in the same
// process.
class LoginTest : public luutest::HostTest {
 protected:
  void SetUp() override {
    // Removes a value inherited from the shell, which would otherwise become the tenant in tests
    // that give no tenant argument.
    luutest::UnsetEnv("QX_ONLINE_INSTANCE");
    luutest::HostTest::SetUp();
  }
  void TearDown() override {
    // The singleton keeps an object alive until it is destroyed, so it goes before the base class
    // tears down.
    LUOrbConnectionServices::DestroyConnectionServices();
    luutest::HostTest::TearDown();
  }
  void Arguments(const std::map<std::string, std::string>& arguments) {
    // Clearing first makes the map the complete set: an argument that is not in it is absent, not
    // left over from an earlier call.
    VOKStandalone::ClearStartupArguments();
    for (const auto& a : arguments) VOKStandalone::SetStartupArgument(a.first, a.second);
  }
};

// One row of the table: the inputs and the outputs expected from them. The ticket has no field,
// since no row passes a Cas argument and it is always expected to be empty.
struct LoginCase {
  const char* what;
  // An argument that is absent and one that is present but empty are different inputs. For the
  // tenant, just the absent one lets the environment variable in.
  std::map<std::string, std::string> arguments;
  const char* onlineInstance;  // QX_ONLINE_INSTANCE, null when unset
  std::string mainURL, platform, tenant, workbench;
};

// GoogleTest finds this overload by argument type and prints the label in place of the raw bytes
// of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.what; }

// "a Url ending with / ..." -> "AUrlEndingWith"
std::string CaseName(const char* what) {
  // Test names may hold just ASCII letters, digits and underscores and must be unique within the
  // suite, so two labels must not differ in punctuation or in the case of a word's first letter
  // alone.
  std::string name;
  // True at the start of a word. A letter or digit clears it and any other character sets it again
  // without being copied, so "the environment's" becomes TheEnvironmentS.
  bool upper = true;
  for (const char* p = what; *p; ++p) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      // Only a lower-case letter at the start of a word is changed; capitals and digits are copied
      // as they are.
      name.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

// Each case in its own process: the environment is read once, at the first call.
class LoginCases : public LoginTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginCases, TheLoginInformationIsComposedFromTheArguments) {
  const LoginCase& c = GetParam();
  Arguments(c.arguments);
  // Null means that the variable is not set, while "" sets it to an empty text. It has to be
  // settled before Ask, because the first call reads it for good.
  if (c.onlineInstance)
    luutest::SetEnv("QX_ONLINE_INSTANCE", c.onlineInstance);
  else
    luutest::UnsetEnv("QX_ONLINE_INSTANCE");
  Login login = Ask();
  EXPECT_FALSE(FAILED(login.result));
  EXPECT_EQ(login.mainURL, c.mainURL);
  EXPECT_EQ(login.platform, c.platform);
  EXPECT_EQ(login.tenant, c.tenant);
  EXPECT_EQ(login.ticket, "");  // no "Cas" argument
  EXPECT_EQ(login.workbench, c.workbench);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginCases,
    ::testing::Values(LoginCase{"the example",
                                {{"Url", "https://p.example"}, {"tenant", "T"}},
                                nullptr,
                                "https://p.example/" + kLogin + "&Platform=https://p.example&tenant=T&preferred=true",
                                "https://p.example",
                                "T",
                                "DefaultWorkBench"},
                      LoginCase{"a Url ending with / gets no second one",
                                {{"Url", "https://p.example/"}, {"tenant", "T"}},
                                nullptr,
                                "https://p.example/" + kLogin + "&Platform=https://p.example/&tenant=T&preferred=true",
                                "https://p.example/",
                                "T",
                                "DefaultWorkBench"},
                      LoginCase{
                          "a Url with / only inside gets one",
                          {{"Url", "https://p.example/a"}, {"tenant", "T"}},
                          nullptr,
                          "https://p.example/a/" + kLogin + "&Platform=https://p.example/a&tenant=T&preferred=true",
                          "https://p.example/a",
                          "T",
                          "DefaultWorkBench"},
                      LoginCase{"a Url without any /",
                                {{"Url", "host"}, {"tenant", "T"}},
                                nullptr,
                                "host/" + kLogin + "&Platform=host&tenant=T&preferred=true",
                                "host",
                                "T",
                                "DefaultWorkBench"},
                      LoginCase{"an empty Url",
                                {{"Url", ""}, {"tenant", "T"}},
                                nullptr,
                                kLogin + "&Platform=&tenant=T&preferred=true",
                                "",
                                "T",
                                "DefaultWorkBench"},
                      LoginCase{"an on-premise tenant has no platform part",
                                {{"Url", "https://p/"}, {"tenant", "OnPremise"}},
                                nullptr,
                                "https://p/" + kLogin + "&tenant=OnPremise&preferred=true",
                                "https://p/",
                                "OnPremise",
                                "DefaultWorkBench"},
                      LoginCase{"the on-premise test is exact",
                                {{"Url", "https://p/"}, {"tenant", "onpremise"}},
                                nullptr,
                                "https://p/" + kLogin + "&Platform=https://p/&tenant=onpremise&preferred=true",
                                "https://p/",
                                "onpremise",
                                "DefaultWorkBench"},
                      LoginCase{"no tenant argument: the environment's",
                                {{"Url", "https://p/"}},
                                "T",
                                "https://p/" + kLogin + "&Platform=https://p/&tenant=T&preferred=true",
                                "https://p/",
                                "T",
                                "DefaultWorkBench"},
                      LoginCase{"no tenant at all",
                                {{"Url", "https://p/"}},
                                nullptr,
                                "https://p/" + kLogin,
                                "https://p/",
                                "",
                                "DefaultWorkBench"},
                      LoginCase{"the environment set empty",
                                {{"Url", "https://p/"}},
                                "",
                                "https://p/" + kLogin,
                                "https://p/",
                                "",
                                "DefaultWorkBench"},
                      LoginCase{"an empty tenant argument wins over the environment",
                                {{"Url", "https://p/"}, {"tenant", ""}},
                                "T",
                                "https://p/" + kLogin,
                                "https://p/",
                                "",
                                "DefaultWorkBench"},
                      LoginCase{"a tenant argument wins over the environment",
                                {{"Url", "https://p/"}, {"tenant", "A"}},
                                "T",
                                "https://p/" + kLogin + "&Platform=https://p/&tenant=A&preferred=true",
                                "https://p/",
                                "A",
                                "DefaultWorkBench"},
                      LoginCase{"the workbench argument wins over the application name",
                                {{"Url", "u/"}, {"workbench", "W"}, {"AppName", "A"}},
                                nullptr,
                                "u/" + kLogin,
                                "u/",
                                "",
                                "W"},
                      LoginCase{"the application name names the workbench",
                                {{"Url", "u/"}, {"AppName", "A"}},
                                nullptr,
                                "u/" + kLogin,
                                "u/",
                                "",
                                "A"},
                      LoginCase{"an empty workbench argument falls back",
                                {{"Url", "u/"}, {"workbench", ""}, {"AppName", "A"}},
                                nullptr,
                                "u/" + kLogin,
                                "u/",
                                "",
                                "A"},
                      LoginCase{"texts go in as they are",
                                {{"Url", "https://h\xC3\xA9/ a&b"}, {"tenant", "t&x=\xE2\x82\xAC"}},
                                nullptr,
                                "https://h\xC3\xA9/ a&b/" + kLogin +
                                    "&Platform=https://h\xC3\xA9/ a&b&tenant=t&x=\xE2\x82\xAC&preferred=true",
                                "https://h\xC3\xA9/ a&b",
                                "t&x=\xE2\x82\xAC",
                                "DefaultWorkBench"}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return CaseName(info.param.what); });

// Depends on being the first to ask in its process, since the value read then stays until the
// process ends.
TEST_F(LoginTest, TheTenantVariableIsReadOnceAtTheFirstCall) {
  Arguments({{"Url", "https://p/"}});
  luutest::SetEnv("QX_ONLINE_INSTANCE", "T");
  EXPECT_EQ(Ask().tenant, "T");
  luutest::SetEnv("QX_ONLINE_INSTANCE", "U");
  EXPECT_EQ(Ask().tenant, "T");
  // Destroying the singleton does not make the next one read the variable again, so the value is
  // kept outside the object.
  LUOrbConnectionServices::DestroyConnectionServices();
  luutest::UnsetEnv("QX_ONLINE_INSTANCE");
  Login fresh = Ask();  // a fresh singleton reads no more than the old one
  EXPECT_EQ(fresh.tenant, "T");
  // The tenant read at first also goes into the URL, although the variable is unset by now.
  EXPECT_EQ(fresh.mainURL, "https://p/" + kLogin + "&Platform=https://p/&tenant=T&preferred=true");
}

// Finding no variable is remembered as well: setting it after the first call changes neither the
// tenant nor the URL.
TEST_F(LoginTest, TheTenantVariableUnsetAtTheFirstCallStaysUnset) {
  Arguments({{"Url", "https://p/"}});
  EXPECT_EQ(Ask().tenant, "");
  luutest::SetEnv("QX_ONLINE_INSTANCE", "T");
  EXPECT_EQ(Ask().tenant, "");
  EXPECT_EQ(Ask().mainURL, "https://p/" + kLogin);
}

// The argument is passed through unchanged as the ticket output.
TEST_F(LoginTest, TheTicketComesFromTheCasArgument) {
  Arguments({{"Url", "u/"}, {"Cas", "ST-12345-secret"}});
  EXPECT_EQ(Ask().ticket, "ST-12345-secret");
}

// Without a Url argument and with no earlier successful call there is nothing to fall back on. The
// other arguments are present, but none of them is handed out.
TEST_F(LoginTest, WithoutUrlTheResultIsNegativeAndTheCallersValuesStay) {
  Arguments({{"tenant", "T"}, {"Cas", "ticket"}, {"MyAppsURL", "m"}, {"workbench", "W"}});
  Login login = Ask();
  EXPECT_TRUE(FAILED(login.result));
  for (const std::string& output : {login.mainURL, login.platform, login.tenant, login.ticket, login.workbench})
    EXPECT_EQ(output, "caller");
}

// A successful call keeps its values, and a later call without a Url hands them out while still
// reporting failure. A failed result therefore does not mean that the outputs are untouched.
TEST_F(LoginTest, WithoutUrlTheKeptValuesAreGivenWhenAllFiveAreKept) {
  Arguments(
      {{"Url", "https://p/"}, {"tenant", "T"}, {"Cas", "ticket"}, {"MyAppsURL", "https://apps/"}, {"AppName", "A"}});
  Login first = Ask();
  ASSERT_FALSE(FAILED(first.result));

  VOKStandalone::RemoveStartupArgument("Url");
  // The argument now differs from the kept tenant, so the T expected below can only come from the
  // kept values.
  VOKStandalone::SetStartupArgument("tenant", "other");
  Login kept = Ask();
  EXPECT_TRUE(FAILED(kept.result));
  EXPECT_EQ(kept.mainURL, "https://p/" + kLogin + "&Platform=https://p/&tenant=T&preferred=true");
  EXPECT_EQ(kept.platform, "https://p/");
  EXPECT_EQ(kept.tenant, "T");
  EXPECT_EQ(kept.ticket, "ticket");
  EXPECT_EQ(kept.workbench, "A");
}

TEST_F(LoginTest, WithoutUrlNothingIsGivenWhenAKeptValueIsMissing) {
  // Each of the five in turn is empty at the successful call: the kept values do not answer.
  const char* missing[] = {"tenant", "Cas", "MyAppsURL", "Url"};
  for (const char* name : missing) {
    // Forgets what the round before has kept, which could otherwise answer in this one.
    LUOrbConnectionServices::DestroyConnectionServices();
    std::map<std::string, std::string> arguments = {
        {"Url", "https://p/"}, {"tenant", "T"}, {"Cas", "ticket"}, {"MyAppsURL", "https://apps/"}};
    // Emptied, not removed. With Url this matters: an empty Url still lets the call succeed, and
    // only an absent one makes it fail.
    arguments[name] = "";
    Arguments(arguments);
    ASSERT_FALSE(FAILED(Ask().result)) << name;
    // From here on only the kept values could answer, and one of them is empty.
    VOKStandalone::RemoveStartupArgument("Url");
    Login login = Ask();
    EXPECT_TRUE(FAILED(login.result)) << name;
    // One gap is enough to hold back the whole set, so even the outputs whose values were kept
    // stay as the caller had them.
    EXPECT_EQ(login.mainURL, "caller") << name;
    EXPECT_EQ(login.ticket, "caller") << name;
  }
}

// As long as a Url is given, the kept values fill no gaps. The second call has no tenant argument,
// so the tenant becomes empty and the URL ends after the login page instead of carrying on with T.
TEST_F(LoginTest, EveryCallReadsTheArgumentsAgain) {
  Arguments({{"Url", "https://p/"}, {"tenant", "T"}, {"Cas", "one"}, {"MyAppsURL", "m"}});
  ASSERT_EQ(Ask().ticket, "one");
  Arguments({{"Url", "https://q/"}, {"Cas", "two"}, {"workbench", "W"}});
  Login second = Ask();
  EXPECT_EQ(second.mainURL, "https://q/" + kLogin);
  EXPECT_EQ(second.tenant, "");
  EXPECT_EQ(second.ticket, "two");
  EXPECT_EQ(second.workbench, "W");
}

TEST_F(LoginTest, TheSingletonLivesUntilDestroyedAndComesBackEmpty) {
  // Taken before the first access, which creates the singleton, so that the steps below can be
  // counted against it.
  long base = VOKStandalone::LiveObjectCount();
  LUOrbConnectionServices* first = LUOrbConnectionServices::GetConnectionServices();
  ASSERT_NE(first, nullptr);
  // A second access returns the same object, and the count below rises by just one for both.
  EXPECT_EQ(LUOrbConnectionServices::GetConnectionServices(), first);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);  // its logon panel

  Arguments({{"Url", "https://p/"}, {"tenant", "T"}, {"Cas", "ticket"}, {"MyAppsURL", "m"}});
  ASSERT_FALSE(FAILED(Ask().result));
  LUOrbConnectionServices::DestroyConnectionServices();
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);
  // Destroying twice is allowed, which the fixture relies on: its teardown destroys the singleton
  // whether or not the test has already done so.
  LUOrbConnectionServices::DestroyConnectionServices();  // nothing to destroy: nothing happens
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base);

  // All five values were kept by the destroyed singleton. With the Url gone, an answer here would
  // mean that they had outlived it.
  VOKStandalone::RemoveStartupArgument("Url");
  Login fresh = Ask();  // a fresh singleton: no kept values
  EXPECT_TRUE(FAILED(fresh.result));
  EXPECT_EQ(fresh.mainURL, "caller");
  EXPECT_EQ(fresh.ticket, "caller");
  // Asking has created a new singleton, which the teardown of the fixture destroys.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), base + 1);
}

}  // namespace
