// lusearch's output and messages: the program's standard output, one-line errors,
// the ticket blanked out of everything shown, progress on a terminal.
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

namespace lusearch {

// Carries lusearch's text to standard output and standard error, and remembers a lost write so
// that the exit status can tell of it. NoteCommandLine collects the values to blank out, so it
// must run before text is shown; Print, Printf, Dump, Fail and Progress pass their text through
// WithoutTicket. After DivertLibraryOutput, s_out names the saved stream of the program's own
// output, until FinishOutput closes it. The list of command registrations is a function-local
// static, so it exists whichever source file's registration objects are constructed first.
std::vector<std::pair<int, CommandSetup>>& Registrations() {
  static std::vector<std::pair<int, CommandSetup>> registrations;
  return registrations;
}

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
  Registrations().emplace_back(order, std::move(setup));
}

namespace {

// The program's own output: standard output, or its saved copy once the library's lines are
// diverted to standard error.
std::FILE* s_out = stdout;
int s_outputError = 0;  // errno of the first write that failed
// Kept apart from s_outputError, since a write can fail and leave errno at 0.
bool s_outputLost = false;

// The values of the command line's "Cas=" words and options, longest first.
std::vector<std::string>& Secrets() {
  static std::vector<std::string> secrets;
  return secrets;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& by) {
  // An empty `what` is found at every position, so the loop would never end.
  if (what.empty()) return;
  // The search goes on behind the inserted text, so a `by` that contains `what` is not replaced
  // again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
    text.replace(at, what.size(), by);
}

std::string EscapeControls(const std::string& text, bool backslash) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that UTF-8 bytes from 0x80 up pass unchanged; as negative chars they would count
  // as below 0x20.
  for (unsigned char c : text) {
    if (c == '\\' && backslash) {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void NoteLost() {
  if (!s_outputLost) s_outputError = errno;
  s_outputLost = true;
}

void WithoutTicket(nlohmann::json& value) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    text = lusearch::WithoutTicket(text);
  } else if (value.is_structured()) {
    for (nlohmann::json& element : value) WithoutTicket(element);
  }
}

}  // namespace

void NoteCommandLine(int argc, char** argv) {
  std::vector<std::string>& secrets = Secrets();
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // "Cas=..." itself, inside "--option=Cas=..." and as the last part of a path.
    for (size_t at = word.find("Cas="); at != std::string::npos; at = word.find("Cas=", at + 1)) {
      // "--option=Cas=abc" counts, as '=' stands before the word; "xCas=abc" does not.
      if (at != 0 && word[at - 1] != '=' && !lusearch::platform::EndsDirectoryPart(word[at - 1])) continue;
      std::string value = word.substr(at + 4);
      if (!value.empty()) secrets.push_back(value);
    }
  }
  // With "abc" and "abcd" both noted, blanking "abc" first would turn "abcd" into "...d" and show
  // its end.
  std::stable_sort(secrets.begin(), secrets.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string WithoutTicket(std::string text) {
  for (const std::string& secret : Secrets()) {
    ReplaceAll(text, secret, "...");
    // Also as names are shown in messages (escaped).
    ReplaceAll(text, EscapeControls(secret, true), "...");
    ReplaceAll(text, EscapeControls(secret, false), "...");
  }
  return text;
}

std::string Quote(const std::string& name) { return "'" + EscapeControls(name, true) + "'"; }

int Fail(const std::string& message, int status) {
  // What was written before goes first (once standard output is closed, nothing is left).
  if (s_out) {
    std::fflush(s_out);
    if (s_out != stdout) std::fflush(stdout);
  }
  // Backslashes stay single here because Quote has already doubled those in names; a line break in
  // the message becomes \n, which keeps the error to one line.
  std::string line = "lusearch: " + EscapeControls(WithoutTicket(message), false) + "\n";
  std::fflush(stderr);
  std::cerr << line << std::flush;
  return status;
}

void DivertLibraryOutput() {
  if (s_out != stdout) return;
  // Bytes still buffered belong to the old destination, so they go out before stdout is
  // redirected.
  if (std::fflush(stdout) != 0) NoteLost();
  std::FILE* out = platform::MoveStandardOutputAside();
  if (out) s_out = out;
}

void WriteData(const char* data, size_t size) {
  // Null once FinishOutput has run: later output is dropped.
  if (!s_out) return;
  if (size > 0 && std::fwrite(data, 1, size, s_out) != size) NoteLost();
}

void Print(const std::string& text) {
  std::string shown = WithoutTicket(text);
  WriteData(shown.data(), shown.size());
}

void Printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and the second pass the
  // original.
  va_copy(copy, arguments);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(&text[0], text.size() + 1, format, arguments);
  va_end(arguments);
  Print(text);
}

std::string Dump(nlohmann::json value, int indent) {
  // Done before dumping, as JSON escaping could alter a value so that it no longer matched.
  WithoutTicket(value);
  // Invalid UTF-8 is replaced in the output; the default handler would throw.
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void FlushOutput() {
  if (s_out && std::fflush(s_out) != 0) NoteLost();
}

int FinishOutput(int status) {
  std::cout.flush();
  if (!std::cout) NoteLost();
  if (s_out && s_out != stdout) {
    if (std::fflush(s_out) != 0 || std::ferror(s_out)) NoteLost();
    if (std::fclose(s_out) != 0) NoteLost();
    if (std::fflush(stdout) != 0) NoteLost();  // the library's lines, now on standard error
  } else if (s_out) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) NoteLost();
    if (std::fclose(stdout) != 0) NoteLost();
  }
  // Cleared before Fail below, which would otherwise flush a closed stream.
  s_out = nullptr;
  // A lost write only turns success into failure; a command's own failing status is kept.
  if (!s_outputLost || status != kSuccess) return status;
  std::string reason = s_outputError ? std::string(": ") + std::strerror(s_outputError) : std::string();
  return Fail("cannot write standard output" + reason);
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
  static const bool terminal = platform::StandardErrorIsTerminal();
  static size_t shown = 0;
  if (!terminal) return;
  std::string line = step.empty() ? std::string() : "lusearch: " + EscapeControls(WithoutTicket(step), false) + " ...";
  // Blanks cover the rest of a longer line before: after 30 characters, a line of 22 gets 8
  // blanks.
  std::fprintf(stderr, "\r%s%s\r", line.c_str(),
               std::string(shown > line.size() ? shown - line.size() : 0, ' ').c_str());
  if (step.empty()) std::fputs("\r", stderr);
  std::fflush(stderr);
  shown = line.size();
}

bool ReadStandardInput(std::string& data) {
  data.clear();
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) data.append(buffer, n);
  // End of input and a read error both end the loop; on an error `data` keeps what was read.
  return !std::ferror(stdin);
}

}  // namespace lusearch
