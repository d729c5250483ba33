// The subcommands of lusearch register themselves here; main() parses and runs them.
#ifndef LUSEARCH_COMMAND_H
#define LUSEARCH_COMMAND_H

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace lusearch {

/** Exit status: 0 success, 1 failure, 2 bad usage. */
enum Exit { kSuccess = 0, kFailure = 1, kUsage = 2 };

/** What a subcommand's setup gets: the program, and where its run writes the exit status. */
struct CommandContext {
  CLI::App& app;
  int& exitStatus;
};

using CommandSetup = std::function<void(CommandContext&)>;

/** A static object of a subcommand's source file: adds the subcommand, in `order`. */
struct CommandRegistration {
  CommandRegistration(int order, CommandSetup setup);
};

std::vector<std::pair<int, CommandSetup>>& Registrations();

/** One clear line on standard error: "lusearch: <message>". */
int Fail(const std::string& message, int status = kFailure);

/** Fills the start-up argument store from NAME=VALUE words and an optional file; false on error. */
bool LoadStartupArguments(const std::vector<std::string>& words, const std::string& argsFile);

/** On a terminal, shows `step` on standard error as the current long step (an empty step
 * clears it); elsewhere nothing is written. */
void Progress(const std::string& step);

/** Reads all of standard input as bytes. */
std::string ReadStandardInput();

}  // namespace lusearch

#endif
