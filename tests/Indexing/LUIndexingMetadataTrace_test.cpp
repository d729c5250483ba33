// The trace lines of a metadata reading, with tracing on ("LU_Verbose" is read
// when the library loads, so each scenario runs in a probe process).
#include <gtest/gtest.h>

#include "MetadataStaging.h"
#include "TestSupport.h"

namespace {

const std::string kSeparator(96, '=');

class MetadataTrace : public luutest::HostTest {
 protected:
  // What the probe printed from the reading on.
  std::string Reading(const std::string& key) {
    luutest::ProgramResult run =
        luutest::RunProgram(luutest::Probe("LUIndexingMetadataTrace_probe"), {_temp / "repository", key},
                            {{"LU_Verbose", "1"}}, {"LU_DebugDataflow"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    size_t at = run.out.find("--- reading\n");
    EXPECT_NE(at, std::string::npos) << run.out;
    return at == std::string::npos ? run.out : run.out.substr(at);
  }
};

std::string Trace(int n, const std::string& text) { return "[LU_TRACES-" + std::to_string(n) + "]  " + text + "\n"; }

TEST_F(MetadataTrace, ReadingTracesThePathBetweenSeparators) {
  luutest::MetadataStage stage(_temp / "repository");
  stage.WriteFixture("full.xml");
  std::string out = Reading("doc-key");
  // The numbering goes on from whatever was traced before the reading.
  size_t first = out.find("[LU_TRACES-");
  ASSERT_NE(first, std::string::npos) << out;
  int n = std::stoi(out.substr(first + 11));
  EXPECT_EQ(out, "--- reading\n" + Trace(n, kSeparator + "\n") +
                     Trace(n + 1, "Extracted data path (tempo): '" + stage.MetadataPath() + "'") +
                     Trace(n + 2, kSeparator + "\n") + "--- result 0, 6 properties, 2 holes\n");
}

TEST_F(MetadataTrace, MissingFileTracesNothing) {
  luutest::MetadataStage stage(_temp / "repository");
  std::string out = Reading("doc-key");
  EXPECT_EQ(out, "--- reading\nERROR (broken link): the metadata file no longer exists, it should be located at " +
                     stage.MetadataPath() + "\n--- result 1, 0 properties, 0 holes\n");
}

}  // namespace
