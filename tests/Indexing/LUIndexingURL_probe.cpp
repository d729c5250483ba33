// Runs a page-address scenario in a process whose environment the test chose, and
// prints what each step gave. Steps, in order:
//   arg:NAME=VALUE   start-up argument          unarg:NAME      remove it
//   env:NAME=VALUE   change the environment     unenv:NAME      remove a variable
//   providers:A,B    connected providers (none when empty)
//   cmd:NAME         setAppContext(NAME)        behaviour:N     setBehaviour(N)
//   seed:TEXT        what the next call's url holds on entry
//   new              destroy the object, make another   copy   replace it by a copy of itself
//   resolve          getDefaultURL              discover        getAppServerURL
//   extract:NAME=TEXT  extractURL(TEXT, NAME)   webmerkat:N     getDefaultWebMerkatURL(N)
//   provider         getProvider                appserver       print _appServerURL
//   timeouts:MS      HTTP time limits (connect and overall)
//   mark             note the process's peak memory   growth   print how much it grew since the mark
// At the end: whether every host object obtained was released.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Environment.h"
#include "LUIndexingInspector.h"
#include "StandaloneHost.h"
#include "TestSupport.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void Print(const char* operation, int code, const VOKUnicodeString& url) {
  std::printf("%s -> %d '%s'\n", operation, code, url.ConvertToChar());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  luutest::UseBinaryStandardStreams();
  long liveAtStart = VOKStandalone::LiveObjectCount();
  std::string seed;
  size_t mark = 0;
  {
    auto indexing = std::make_unique<LUIndexing>();
    for (int i = 1; i < argc; ++i) {
      std::string step = argv[i];
      size_t colon = step.find(':');
      std::string verb = step.substr(0, colon);
      std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
      size_t equal = value.find('=');
      std::string name = value.substr(0, equal);
      std::string setting = equal == std::string::npos ? "" : value.substr(equal + 1);
      if (verb == "arg") {
        VOKStandalone::SetStartupArgument(name, setting);
      } else if (verb == "unarg") {
        VOKStandalone::RemoveStartupArgument(value);
      } else if (verb == "env") {
        luutest::SetEnv(name.c_str(), setting.c_str());
      } else if (verb == "unenv") {
        luutest::UnsetEnv(value.c_str());
      } else if (verb == "providers") {
        VOKStandalone::SetConnectedProviders(Split(value, ','));
      } else if (verb == "cmd") {
        indexing->setAppContext(VOKString(value.c_str()));
      } else if (verb == "behaviour") {
        indexing->setBehaviour(std::atoi(value.c_str()));
      } else if (verb == "seed") {
        seed = value;
      } else if (verb == "new") {
        indexing.reset();
        indexing = std::make_unique<LUIndexing>();
      } else if (verb == "copy") {
        auto copy = std::make_unique<LUIndexing>(*indexing);
        indexing = std::move(copy);
      } else if (verb == "resolve") {
        VOKUnicodeString url(seed.c_str());
        int code = indexing->getDefaultURL(url);
        Print("getDefaultURL", code, url);
      } else if (verb == "discover") {
        VOKUnicodeString url(seed.c_str());
        int code = LUIndexingInspector::GetAppServerURL(*indexing, url);
        Print("getAppServerURL", code, url);
      } else if (verb == "extract") {
        VOKUnicodeString services(setting.c_str()), appId("id"), appName(name.c_str()), url(seed.c_str());
        int code = LUIndexingInspector::ExtractURL(*indexing, services, appId, appName, url);
        Print("extractURL", code, url);
      } else if (verb == "webmerkat") {
        VOKUnicodeString url(seed.c_str());
        LUIndexing::getDefaultWebMerkatURL(std::atoi(value.c_str()), url);
        Print("getDefaultWebMerkatURL", 0, url);
      } else if (verb == "provider") {
        VOKUnicodeString provider("stale");
        LUIndexing::getProvider(provider);
        Print("getProvider", 0, provider);
      } else if (verb == "appserver") {
        Print("_appServerURL", 0, LUIndexingInspector::AppServerURL(*indexing));
      } else if (verb == "mark") {
        mark = luutest::PeakMemoryBytes();
      } else if (verb == "growth") {
        std::printf("peak growth: %zu\n", luutest::PeakMemoryBytes() - mark);
      } else if (verb == "timeouts") {
        long ms = std::atol(value.c_str());
        VOKStandalone::SetHttpTimeouts(ms, ms);
      } else {
        std::fprintf(stderr, "LUIndexingURL_probe: unknown step '%s'\n", step.c_str());
        return 2;
      }
    }
  }
  std::printf("released: %s\n", VOKStandalone::LiveObjectCount() == liveAtStart ? "yes" : "no");
  return 0;
}
