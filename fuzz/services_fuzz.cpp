// The service-list search: whatever the text, the address given is the text between two
// double quotes of the list (before the page query is added), or empty; a failure leaves
// it empty, and "service absent" is reported exactly when the quoted name is absent.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "VOKUnicodeString.h"

namespace {

using luufuzz::Check;

const std::string kPageQuery = "?embeddedProfileId=ZELOSR2&_context=orb";

LUIndexing& Indexing() {
  static LUIndexing* indexing = new LUIndexing();
  return *indexing;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void CheckService(const std::string& input, const char* id, const char* name) {
  VOKUnicodeString services;
  services.BuildFromUTF8(input.data(), input.size());
  const VOKUnicodeString original = services;
  VOKUnicodeString appId(id), appName(name), url("left over");
  int result = LUIndexingInspector::ExtractURL(Indexing(), services, appId, appName, url);
  Check(services == original, "extractURL changed the service list");
  const std::string got(url.ConvertToChar(), url.GetLengthInByte());
  const std::string quotedName = std::string("\"") + name + "\"";
  const size_t namedAt = input.find(quotedName);

  Check(result == 0 || result == LUIndexingResult::kServiceAbsent || result == LUIndexingResult::kServiceURLAbsent ||
            result == LUIndexingResult::kServiceURLUnquoted,
        "extractURL gave an unknown code");
  Check((result == LUIndexingResult::kServiceAbsent) == (namedAt == std::string::npos),
        "service absent reported wrongly");
  if (result != 0) {
    Check(got.empty(), "a failure left an address");
    return;
  }
  if (got.empty()) {
    Check(input.find("\"\"", namedAt) != std::string::npos, "an empty address without two adjacent quotes");
    return;
  }
  // Without the extension variables the page query is added once, unless the address has it.
  auto quotedInList = [&](const std::string& core) {
    return !core.empty() && core.find('"') == std::string::npos &&
           input.find("\"" + core + "\"", namedAt) != std::string::npos;
  };
  bool found = got.find(kPageQuery) != std::string::npos && quotedInList(got);
  if (!found && EndsWith(got, kPageQuery)) {
    const std::string core = got.substr(0, got.size() - kPageQuery.size());
    found = core.find(kPageQuery) == std::string::npos && quotedInList(core);
  }
  Check(found, "the address is not quoted text of the list after the service name, with the page query once");
  Check(input.find("\"url\"", namedAt) != std::string::npos, "an address without a url key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckService(input, "lumen", "Lumen");
  CheckService(input, "merkat", "Merkat");
  CheckService(input, "search", "Quarry");
  return 0;
}
