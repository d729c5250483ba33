#include "derivation/PartReaderRun.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "derivation/PartWire.h"

namespace standalone_host {

namespace {

// CPU time counts every meshing thread: twice the wall-clock timeout. It also ends a reader whose
// host died before it could time it out.
const unsigned long kDefaultCpuSeconds = 240;
const unsigned long kDefaultMemoryMb = 4096;
const double kDefaultTimeoutSeconds = 120;

double PositiveSetting(const char* name, double fallback, double most) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || value > most) return fallback;
  return value;
}

unsigned long WholeSetting(const char* name, unsigned long fallback, unsigned long most) {
  double value = PositiveSetting(name, static_cast<double>(fallback), static_cast<double>(most));
  return value == std::floor(value) ? static_cast<unsigned long>(value) : fallback;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// One line of at most 300 bytes: the cause as the reader gave it.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text.substr(0, 300)) line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}

}  // namespace

PartReaderLimits PartReaderSettings() {
  static const PartReaderLimits limits = {
      WholeSetting("LUU_PART_READER_CPU_SECONDS", kDefaultCpuSeconds, 86400),
      WholeSetting("LUU_PART_READER_MEMORY_MB", kDefaultMemoryMb, 1ul << 30),
      PositiveSetting("LUU_PART_READER_TIMEOUT_SECONDS", kDefaultTimeoutSeconds, 86400)};
  return limits;
}

namespace part_reader {

const char kReaderName[] = "luu-part-reader";

bool Prepare(PartReaderLimits& limits, std::string& program, DerivedPart& part) {
  part = DerivedPart();
  limits = PartReaderSettings();
  program = PartReaderProgram();
  if (!program.empty()) return true;
  Refuse(part, std::string("the part reader (") + kReaderName + ") is not installed");
  return false;
}

std::vector<std::string> ReaderArguments(const PartReaderLimits& limits, const std::string& path,
                                         const DeriveOptions& options) {
  std::vector<std::string> arguments = {"--cpu-seconds", std::to_string(limits.cpuSeconds), "--memory-mb",
                                        std::to_string(limits.memoryMb)};
  if (options.preview) arguments.push_back("--preview");
  arguments.push_back("--");
  arguments.push_back(path);
  return arguments;
}

std::chrono::steady_clock::time_point Deadline(const PartReaderLimits& limits) {
  return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(limits.timeoutSeconds));
}

AnswerEnd ReadAnswer(const ReadSome& readSome, std::chrono::steady_clock::time_point deadline,
                     const PartReaderLimits& limits, std::string& answer, const StopCheck& stopped) {
  answer.clear();
  const size_t mostBytes = static_cast<size_t>(limits.memoryMb) << 20;
  std::vector<char> buffer(1 << 16);
  // A program being stopped must not wait for a slow part: the wait is cut short to look.
  const long long mostWaitMs = stopped ? 50 : 60000;
  for (;;) {
    if (stopped && stopped()) return AnswerEnd::kStopped;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return AnswerEnd::kTimedOut;
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    const long long n = readSome(buffer.data(), buffer.size(), left > mostWaitMs ? mostWaitMs : left);
    if (n < 0) continue;
    if (n == 0) return AnswerEnd::kComplete;
    if (answer.size() + static_cast<size_t>(n) > mostBytes) return AnswerEnd::kTooLarge;
    try {
      answer.append(buffer.data(), static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      return AnswerEnd::kTooLarge;  // the host cannot hold it: the reader is ended all the same
    }
  }
}

int Refuse(DerivedPart& part, const std::string& cause) {
  part = DerivedPart();
  part.failure = cause;
  return kDeriveUnreadable;
}

int Conclude(const ReaderEnd& end, const std::string& answer, const PartReaderLimits& limits, DerivedPart& part) {
  part = DerivedPart();
  const std::string cpu = std::to_string(limits.cpuSeconds), memory = std::to_string(limits.memoryMb);
  if (end.answer == AnswerEnd::kStopped) return Refuse(part, "the part's reading was stopped");
  if (end.answer == AnswerEnd::kTimedOut || end.timedOut)
    return Refuse(part, "the part reader took longer than " + Seconds(limits.timeoutSeconds) + " s");
  if (end.answer == AnswerEnd::kTooLarge)
    return Refuse(part, "the part reader's answer is larger than " + memory + " MB");
  if (end.cpuLimit) return Refuse(part, "the part reader used more than " + cpu + " s of CPU time");
  const std::string needed = "the part reader needed more than " + memory + " MB of memory";
  if (end.crash.empty() && !end.abnormal && end.exitStatus == kReaderOutOfMemory) return Refuse(part, needed);
  // A reader refused memory by its platform may fail in any way but with an answer.
  if (end.memoryLimit && !(end.crash.empty() && !end.abnormal && end.exitStatus == 0)) return Refuse(part, needed);
  if (!end.crash.empty()) return Refuse(part, "the part reader crashed (" + end.crash + ")");
  if (end.abnormal) return Refuse(part, "the part reader ended abnormally");
  if (end.exitStatus != 0)
    return Refuse(part, "the part reader failed (exit status " + std::to_string(end.exitStatus) + ")");

  int code = 0;
  if (!DecodeDerivedPart(answer, code, part) ||
      (code != kDeriveOk && code != kDeriveUnreadable && code != kDeriveNoGeometry))
    return Refuse(part, "the part reader's answer is malformed");
  // An answer of failure after the platform refused memory: that refusal is the cause.
  if (code != kDeriveOk && end.memoryLimit) return Refuse(part, needed);
  part.failure = OneLine(part.failure);
  if (code != kDeriveOk) {
    if (part.failure.empty())
      part.failure =
          code == kDeriveNoGeometry ? "the part file holds nothing to derive" : "the part file could not be read";
    return code;
  }

  // A box is refused when it has no extent (every point equal) or is not finite (the
  // kernel's placeholder for an empty box is of the order of 1e100).
  bool finite = true, extent = false;
  for (int k = 0; k < 3; ++k) {
    const double low = part.boxOrigin[k], size = part.boxSize[k];
    if (!std::isfinite(low) || !std::isfinite(size) || size < 0 || std::fabs(low) >= 1e99 ||
        std::fabs(low + size) >= 1e99)
      finite = false;
    if (size > 0) extent = true;
  }
  if (!finite) return Refuse(part, "the part has no extent: its box is empty or not finite");
  if (!extent) return Refuse(part, "the part has no extent: all its points are equal");
  return kDeriveOk;
}

}  // namespace part_reader
}  // namespace standalone_host
