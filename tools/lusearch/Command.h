// The subcommands of lusearch register themselves here; main() parses and runs them.
#ifndef LUSEARCH_COMMAND_H
#define LUSEARCH_COMMAND_H

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The formats are the C99 ones on every platform (with MinGW too, whose runtime's own are not):
// the build names the family the compiler checks them as (LUSEARCH_PRINTF_ARCHETYPE).
#define LUSEARCH_PRINTF_FORMAT(string, first) __attribute__((format(LUSEARCH_PRINTF_ARCHETYPE, string, first)))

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

/** One clear line on standard error: "lusearch: <message>", the ticket blanked out and control
 * characters escaped. */
int Fail(const std::string& message, int status = kFailure);

/** Remembers the command line: the values of its words and options that start with "Cas=" (the
 * ticket) are blanked out of every message and report. */
void NoteCommandLine(int argc, char** argv);

/** `text` with every value of a "Cas=" word or option of the command line replaced by "...". */
std::string WithoutTicket(std::string text);

/** A name for a message: in single quotes, with backslashes and control characters escaped
 * (\n, \t, \r, \xHH), so that the message stays one line. */
std::string Quote(const std::string& name);

/** From here on the library's lines on standard output (diagnostics, traces) go to standard error,
 * so that they never mix with the data or the JSON document the program writes. */
void DivertLibraryOutput();

/** Writes report text (the ticket blanked out) on the program's standard output. */
void Print(const std::string& text);
void Printf(const char* format, ...) LUSEARCH_PRINTF_FORMAT(1, 2);

/** Writes bytes as they are on the program's standard output (the data of the codecs). */
void WriteData(const char* data, size_t size);

/** `value` as JSON text that is valid whatever its bytes: invalid UTF-8 sequences are replaced by
 * U+FFFD, and the ticket is blanked out of every string. One line unless `indent` >= 0. */
std::string Dump(nlohmann::json value, int indent = -1);

/** Hands what was printed so far on to standard output at once (a long-running command's lines
 * that another program waits for). */
void FlushOutput();

/** Flushes and closes the program's standard output; a failure (output lost) turns a successful
 * `status` into kFailure with one error line. Gives the status to exit with. */
int FinishOutput(int status);

/** Fills the start-up argument store from NAME=VALUE words and an optional file; false on error. */
bool LoadStartupArguments(const std::vector<std::string>& words, const std::string& argsFile);

/** On a terminal, shows `step` on standard error as the current long step (an empty step
 * clears it); elsewhere nothing is written. */
void Progress(const std::string& step);

/** Reads all of standard input as bytes; false when it could not be read. */
bool ReadStandardInput(std::string& data);

}  // namespace lusearch

#endif
