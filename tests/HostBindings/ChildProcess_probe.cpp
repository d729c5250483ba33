// A child for the child-process type's tests, by its first argument:
//   echo ARG...              each argument as "<ARG>", LUU_PROBE_VALUE, and standard input, on
//                            standard output; exits with 7
//   sleep SECONDS            sleeps, then exits with 0
//   grandchild FILE SECONDS  starts a copy of itself that sleeps SECONDS with this one's standard
//                            output (so it holds the same pipe), writes its process id to FILE,
//                            prints "started", and exits with 0 without waiting for it
#ifdef _WIN32
// clang-format off
#include "common/windows/StandaloneWindows.h"
#include <shellapi.h>
// clang-format on
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "process/ChildProcess.h"

namespace {

using standalone_host::ChildProcess;

std::string ProbePath() { return luutest::Probe("ChildProcess_probe"); }

// The arguments and the variable in UTF-8 (on Windows the narrow ones are in the code page).
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i) {
    std::string text;
    standalone_host::ToUtf8(wide[i], text);
    arguments.push_back(text);
  }
  if (wide) ::LocalFree(wide);
  return arguments;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

std::string Variable(const char* name) {
#ifdef _WIN32
  std::wstring wideName, value(32768, L'\0');
  standalone_host::ToWide(name, wideName);
  const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), &value[0], 32768);
  std::string text;
  if (length == 0 || length >= 32768) return "<unset>";
  standalone_host::ToUtf8(std::wstring_view(value.data(), length), text);
  return text;
#else
  const char* value = std::getenv(name);
  return value ? value : "<unset>";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  luutest::UseBinaryStandardStreams();
  const std::vector<std::string> words = Arguments(argc, argv);
  const std::string mode = words.size() > 1 ? words[1] : "";
  if (mode == "echo") {
    for (size_t i = 2; i < words.size(); ++i) std::printf("<%s>\n", words[i].c_str());
    std::printf("env=%s\n", Variable("LUU_PROBE_VALUE").c_str());
    std::string input;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) input.append(buffer, n);
    std::printf("in=%s\n", input.c_str());
    return 7;
  }
  if (mode == "sleep" && words.size() == 3) {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(words[2].c_str())));
    return 0;
  }
  if (mode == "grandchild" && words.size() == 4) {
    ChildProcess::Options options;
    options.program = ProbePath();
    options.arguments = {"sleep", words[3]};
    options.streams = {ChildProcess::Stream::Null(), ChildProcess::Stream::Inherit(), ChildProcess::Stream::Null()};
    ChildProcess grandchild;
    std::string reason;
    if (!grandchild.Start(options, reason)) {
      std::fprintf(stderr, "cannot start the grandchild: %s\n", reason.c_str());
      return 3;
    }
    luutest::WriteFile(words[2], std::to_string(grandchild.Id()));
    grandchild.Detach();
    std::printf("started\n");
    std::fflush(stdout);
    return 0;
  }
  return 2;
}
