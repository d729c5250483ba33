// lusearch: the search feature's library from a terminal.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "Command.h"
#include "StandaloneHost.h"

namespace lusearch {

std::vector<std::pair<int, CommandSetup>>& Registrations() {
  static std::vector<std::pair<int, CommandSetup>> registrations;
  return registrations;
}

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
  Registrations().emplace_back(order, std::move(setup));
}

int Fail(const std::string& message, int status) {
  std::fflush(stdout);
  std::cerr << "lusearch: " << message << std::endl;
  return status;
}

bool LoadStartupArguments(const std::vector<std::string>& words, const std::string& argsFile) {
  std::string error;
  if (!argsFile.empty() && !VOKStandalone::LoadStartupArgumentsFile(argsFile, error)) {
    Fail(error, kUsage);
    return false;
  }
  if (!VOKStandalone::SetStartupArguments(words, error)) {
    Fail(error, kUsage);
    return false;
  }
  return true;
}

void Progress(const std::string& step) {
  static const bool terminal = isatty(STDERR_FILENO) == 1;
  static size_t shown = 0;
  if (!terminal) return;
  std::string line = step.empty() ? std::string() : "lusearch: " + step + " ...";
  std::fprintf(stderr, "\r%s%s\r", line.c_str(),
               std::string(shown > line.size() ? shown - line.size() : 0, ' ').c_str());
  if (step.empty()) std::fputs("\r", stderr);
  std::fflush(stderr);
  shown = line.size();
}

std::string ReadStandardInput() {
  std::string data;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) data.append(buffer, n);
  return data;
}

// A parse error quotes the words it refused; a misplaced NAME=VALUE word may hold the
// ticket, so the values of such words are blanked out of the message.
std::string WithoutValues(std::string message, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    size_t equal = word.find('=');
    if (equal == std::string::npos || equal + 1 == word.size()) continue;
    std::string shown = word.substr(0, equal + 1) + "...";
    for (size_t at = message.find(word); at != std::string::npos; at = message.find(word, at + shown.size()))
      message.replace(at, word.size(), shown);
  }
  return message;
}

}  // namespace lusearch

namespace {

// The library reads "LU_Verbose" once, when it is loaded: --verbose starts the program again
// with the variable set, before anything else happens.
void ApplyVerbose(int argc, char** argv) {
  bool verbose = false;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
    if (std::string(argv[i]) == "--verbose") verbose = true;
  if (!verbose || std::getenv("LU_Verbose")) return;
  setenv("LU_Verbose", "1", 1);
  execv("/proc/self/exe", argv);
  lusearch::Fail("cannot start again with tracing on");  // execv returned: go on without tracing
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lusearch;
  ApplyVerbose(argc, argv);
  CLI::App app{"lusearch: find the part search page, turn a part into search data, import catalogue parts"};
  app.set_version_flag("--version", std::string("lusearch ") + LUSEARCH_VERSION);
  app.add_flag("--verbose", "Trace lines of the library on standard output (as LU_Verbose does)");
  // Common options (--verbose, --version) are accepted after the subcommand too.
  app.fallthrough();
  app.require_subcommand(1);
  int exitStatus = kSuccess;
  CommandContext context{app, exitStatus};

  std::vector<std::pair<int, CommandSetup>> registrations = Registrations();
  std::stable_sort(registrations.begin(), registrations.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& registration : registrations) registration.second(context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::string what = e.what();
    what.erase(std::remove(what.begin(), what.end(), '\n'), what.end());
    return Fail(WithoutValues(what, argc, argv) + " (see --help)", kUsage);
  }
  std::fflush(stdout);
  return exitStatus;
}
