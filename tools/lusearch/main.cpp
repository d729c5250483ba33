// lusearch: the search feature's library from a terminal.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <new>

#include "Command.h"
#include "Platform.h"
#include "StandaloneHost.h"
#include "VOKGetEnv.h"

namespace {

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

// The library reads "LU_Verbose" once, when it is loaded: --verbose starts the program again
// with the variable set, before anything else happens.
void ApplyVerbose(int argc, char** argv) {
  bool verbose = false;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
    if (std::string(argv[i]) == "--verbose") verbose = true;
  if (!verbose || VOKGetEnv("LU_Verbose")) return;
  if (lusearch::platform::SetEnvironment("LU_Verbose", "1")) lusearch::platform::StartAgain(argv);
  lusearch::Fail("cannot start again with tracing on");  // not started: go on without tracing
}

}  // namespace

namespace {

// Whatever goes wrong, the program ends with one line and status 1, never with an abort.
[[noreturn]] void LastResort() {
  static const char line[] = "lusearch: internal error: the command was stopped\n";
  lusearch::platform::WriteStandardError(line, sizeof line - 1);
  std::_Exit(lusearch::kFailure);
}

int Run(int argc, char** argv) {
  using namespace lusearch;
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
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(LastResort);
  // The arguments in UTF-8, whatever the platform gave.
  std::vector<std::string> arguments = lusearch::platform::Arguments(argc, argv);
  std::vector<char*> words;
  for (std::string& argument : arguments) words.push_back(&argument[0]);
  words.push_back(nullptr);
  argv = words.data();
  lusearch::NoteCommandLine(argc, argv);
  ApplyVerbose(argc, argv);
  int status = lusearch::kFailure;
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    status = lusearch::Fail("not enough memory for the command");
  } catch (const std::exception& e) {
    status = lusearch::Fail(std::string("internal error: ") + e.what());
  } catch (...) {
    status = lusearch::Fail("internal error: the command was stopped");
  }
  return lusearch::FinishOutput(status);
}
