// A child for the child-process type's tests, by its first argument:
//   echo ARG...              each argument as "<ARG>", LUU_PROBE_VALUE, and standard input, on
//                            standard output; exits with 7
//   sleep SECONDS            sleeps, then exits with 0
//   grandchild FILE SECONDS  starts a copy of itself that sleeps SECONDS with this one's standard
//                            output (so it holds the same pipe), writes its process id to FILE,
//                            prints "started", and exits with 0 without waiting for it
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "process/ChildProcess.h"

namespace {

using standalone_host::ChildProcess;

std::string ProbePath() { return luutest::Probe("ChildProcess_probe"); }

}  // namespace

int main(int argc, char** argv) {
  luutest::UseBinaryStandardStreams();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") {
    for (int i = 2; i < argc; ++i) std::printf("<%s>\n", argv[i]);
    const char* value = std::getenv("LUU_PROBE_VALUE");
    std::printf("env=%s\n", value ? value : "<unset>");
    std::string input;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) input.append(buffer, n);
    std::printf("in=%s\n", input.c_str());
    return 7;
  }
  if (mode == "sleep" && argc == 3) {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "grandchild" && argc == 4) {
    ChildProcess::Options options;
    options.program = ProbePath();
    options.arguments = {"sleep", argv[3]};
    options.streams = {ChildProcess::Stream::Null(), ChildProcess::Stream::Inherit(), ChildProcess::Stream::Null()};
    ChildProcess grandchild;
    std::string reason;
    if (!grandchild.Start(options, reason)) {
      std::fprintf(stderr, "cannot start the grandchild: %s\n", reason.c_str());
      return 3;
    }
    luutest::WriteFile(argv[2], std::to_string(grandchild.Id()));
    grandchild.Detach();
    std::printf("started\n");
    std::fflush(stdout);
    return 0;
  }
  return 2;
}
