// The standalone host's settings (LUU_* environment variables) follow one rule: a decimal number
// within the setting's range is taken; unset, empty, 0, a negative number, a word or a number out
// of the range leaves the default. Each case reads the settings in a fresh process.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

struct Setting {
  const char* name;
  const char* fallback;  // the default, as the probe prints it
  const char* least;     // the range's ends, taken as they are
  const char* most;
  const char* beyond;  // just out of the range
};

// The numbers as the probe prints them: times in seconds (%g), counts whole.
const Setting kSettings[] = {
    {"LUU_HTTP_CONNECT_TIMEOUT", "10", "0.001", "86400", "86400.5"},
    {"LUU_HTTP_TIMEOUT", "60", "0.001", "86400", "86401"},
    {"LUU_HTTP_MAX_BYTES", "67108864", "1", "2147483647", "2147483648"},
    {"LUU_ZIP_MAX_BYTES", "4294967296", "1", "18446744073709551615", "18446744073709551616"},
    {"LUU_ZIP_MAX_ENTRIES", "100000", "1", "18446744073709551615", "99999999999999999999"},
    {"LUU_ZIP_MAX_DEPTH", "256", "1", "4096", "4097"},
    {"LUU_ZIP_MAX_NAME_BYTES", "4096", "1", "65535", "65536"},
    {"LUU_PART_READER_CPU_SECONDS", "240", "1", "86400", "86401"},
    {"LUU_PART_READER_MEMORY_MB", "4096", "1", "1073741824", "1073741825"},
    {"LUU_PART_READER_TIMEOUT_SECONDS", "120", "0.001", "86400", "86400.001"},
    {"LUU_TEMPORARY_AREA_WAIT_SECONDS", "30", "0.001", "86400", "90000"},
};

// What the probe prints for each setting, with `environment` set and every other system variable unset.
std::map<std::string, std::string> Read(const std::map<std::string, std::string>& environment) {
  luutest::ProgramResult r =
      luutest::RunProgram(luutest::Probe("HostSettings_probe"), {}, environment, luutest::SystemVariables());
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::map<std::string, std::string> read;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    const size_t equal = line.find('=');
    if (equal != std::string::npos) read[line.substr(0, equal)] = line.substr(equal + 1);
    start = end + 1;
  }
  return read;
}

struct Case {
  const char* label;
  // The value every setting gets; null: each its own, from `own` (neither: none is set).
  const char* value;
  const char* Setting::*own;
  bool taken;  // the value is taken (else each setting keeps its default)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class HostSettings : public luutest::HostTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HostSettings, EveryLUUSettingFollowsTheOneRule) {
  const Case& c = GetParam();
  std::map<std::string, std::string> environment;
  if (c.value || c.own)
    for (const Setting& s : kSettings) environment[s.name] = c.value ? c.value : s.*c.own;
  const std::map<std::string, std::string> read = Read(environment);
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(std::string(s.name) + (environment.count(s.name) ? "=" + environment.at(s.name) : " unset"));
    ASSERT_EQ(read.count(s.name), 1u);
    EXPECT_EQ(read.at(s.name), c.taken ? environment.at(s.name) : s.fallback);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, HostSettings,
    ::testing::Values(Case{"Unset", nullptr, nullptr, false}, Case{"Default", nullptr, &Setting::fallback, true},
                      Case{"Empty", "", nullptr, false}, Case{"Zero", "0", nullptr, false},
                      Case{"ZeroWithAFraction", "0.0", nullptr, false}, Case{"Negative", "-5", nullptr, false},
                      Case{"NegativeZero", "-0", nullptr, false}, Case{"Signed", "+5", nullptr, false},
                      Case{"Word", "ten", nullptr, false}, Case{"NumberAndWord", "5s", nullptr, false},
                      Case{"Spaces", " 5", nullptr, false}, Case{"Exponent", "1e3", nullptr, false},
                      Case{"Hexadecimal", "0x10", nullptr, false}, Case{"Infinite", "inf", nullptr, false},
                      Case{"NotANumber", "nan", nullptr, false}, Case{"PointOnly", ".", nullptr, false},
                      Case{"NoFractionDigits", "5.", nullptr, false}, Case{"Least", nullptr, &Setting::least, true},
                      Case{"Most", nullptr, &Setting::most, true},
                      Case{"OutOfRange", nullptr, &Setting::beyond, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.label; });

// Where a setting counts whole things, a fraction is no value of it.
TEST_F(HostSettings, WholeSettingsTakeNoFraction) {
  std::map<std::string, std::string> environment;
  for (const Setting& s : kSettings) environment[s.name] = "7.5";
  const std::map<std::string, std::string> read = Read(environment);
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    const bool seconds = std::string(s.least) == "0.001";
    EXPECT_EQ(read.at(s.name), seconds ? "7.5" : s.fallback);
  }
}

}  // namespace
