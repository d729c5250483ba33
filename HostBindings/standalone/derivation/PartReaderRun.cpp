#include "derivation/PartReaderRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "derivation/BinaryStl.h"
#include "derivation/PartWire.h"
#include "derivation/ReaderStatus.h"
#include "objects/HostSettings.h"
#include "platform/Platform.h"

namespace standalone_host {

namespace {

// CPU time counts every meshing thread: twice the wall-clock timeout. It also ends a reader whose
// host died before it could time it out.
const unsigned long kDefaultCpuSeconds = 240;
const unsigned long kDefaultMemoryMb = 4096;
const double kDefaultTimeoutSeconds = 120;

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

// The least a binary STL costs the reader, measured: the kernel's triangulation and the derived
// mesh take at least 24 bytes a triangle even when every triangle shares its three vertices, over
// a start of at least 32 MiB (the program, its libraries and heap).
const uint64_t kStlLeastBytesPerTriangle = 24;
const uint64_t kReaderLeastMb = 32;

// An answer's bound: its fields besides the meshes (box, axes, sections, holes, its failure's
// text, and what a derivation may add besides, such as a preview), and per STL triangle its mesh
// (three vertices and three indices when it shares none) with room for as much again and more
// for a preview of it. An STL text spends at least 32 bytes a triangle (three "vertex" lines).
const size_t kAnswerFixedBytes = size_t(16) << 20;
const uint64_t kAnswerBytesPerTriangle = 128;
const uint64_t kStlTextLeastBytesPerTriangle = 32;

// The reader's exit status when the loader could not start it (a library it needs cannot be
// loaded): the reader itself never exits so.
const long long kLoaderFailed = 127;

}  // namespace

PartReaderLimits PartReaderSettings() {
  static const PartReaderLimits limits = {
      static_cast<unsigned long>(WholeSetting("LUU_PART_READER_CPU_SECONDS", kDefaultCpuSeconds, 1, 86400)),
      static_cast<unsigned long>(WholeSetting("LUU_PART_READER_MEMORY_MB", kDefaultMemoryMb, 1, 1ul << 30)),
      DecimalSetting("LUU_PART_READER_TIMEOUT_SECONDS", kDefaultTimeoutSeconds, 0.001, 86400)};
  return limits;
}

namespace part_reader {

bool ReadPartHead(const std::string& path, PartHead& head) {
  head = PartHead();
  // A named pipe or a device is refused at once, never waited for.
  platform::RegularFile file;
  if (!file.Open(path.c_str())) return false;
  head.size = file.Size();
  char buffer[512];
  size_t got = 0;
  while (got < sizeof buffer) {
    int error = 0;
    const long long n = file.ReadAt(buffer + got, sizeof buffer - got, got, error);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.bytes.assign(buffer, got);
  return true;
}

const char kReaderName[] = "luu-part-reader";
const std::chrono::milliseconds kStopLook{50};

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
  std::vector<std::string> arguments = {"--cpu-seconds", std::to_string(limits.cpuSeconds),
                                        "--memory-mb",   std::to_string(limits.memoryMb),
                                        "--parent",      std::to_string(ChildProcess::SelfId())};
  if (options.preview) arguments.push_back("--preview");
  arguments.push_back("--");
  arguments.push_back(path);
  return arguments;
}

uint64_t BinaryStlTriangles(const PartHead& head) {
  uint64_t triangles = 0;
  return BinaryStlBySize(head.size, head.bytes, triangles) ? triangles : 0;
}

uint64_t BinaryStlLeastMemoryMb(uint64_t triangles) {
  return kReaderLeastMb + (triangles * kStlLeastBytesPerTriangle >> 20);
}

size_t AnswerBound(const PartHead* head, const PartReaderLimits& limits) {
  const uint64_t half = static_cast<uint64_t>(limits.memoryMb) << 19;
  uint64_t bound = half;
  if (head) {
    uint64_t triangles = BinaryStlTriangles(*head);
    if (triangles == 0) {
      // An STL text: "solid" at its start (after white space), as the reader tells it.
      const size_t start = head->bytes.find_first_not_of(" \t\r\n");
      if (start != std::string::npos && head->bytes.size() >= start + 5 &&
          head->bytes.find('\0') == std::string::npos) {
        std::string word = head->bytes.substr(start, 5);
        for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (word == "solid") triangles = head->size / kStlTextLeastBytesPerTriangle + 1;
      }
    }
    if (triangles > 0) bound = std::min(bound, kAnswerFixedBytes + triangles * kAnswerBytesPerTriangle);
  }
  bound = std::max<uint64_t>(bound, kAnswerFixedBytes);
  return static_cast<size_t>(std::min<uint64_t>(bound, static_cast<uint64_t>(SIZE_MAX / 2)));
}

std::chrono::steady_clock::time_point Deadline(const PartReaderLimits& limits) {
  return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(limits.timeoutSeconds));
}

AnswerEnd ReadAnswer(ChildProcess& reader, std::chrono::steady_clock::time_point deadline, size_t mostBytes, int& code,
                     DerivedPart& part, const StopCheck& stopped) {
  bool stop = false;
  const AnswerSource source = [&](char* buffer, size_t size) -> long long {
    // A program being stopped must not wait for a slow part: the wait is cut short to look.
    for (;;) {
      if (stopped && stopped()) {
        stop = true;
        return -1;
      }
      const auto until = stopped ? std::min(deadline, std::chrono::steady_clock::now() + kStopLook) : deadline;
      const long long n = reader.Read(buffer, size, until);
      if (n >= 0 || until >= deadline) return n;
    }
  };
  switch (DecodeDerivedPart(source, mostBytes, code, part)) {
    case AnswerRead::kWhole:
      return AnswerEnd::kComplete;
    case AnswerRead::kCut:
      return AnswerEnd::kCut;
    case AnswerRead::kLost:
      return stop ? AnswerEnd::kStopped : AnswerEnd::kTimedOut;
    case AnswerRead::kTooLarge:
      return AnswerEnd::kTooLarge;
    case AnswerRead::kMalformed:
      break;
  }
  return AnswerEnd::kMalformed;
}

int Refuse(DerivedPart& part, const std::string& cause) {
  part = DerivedPart();
  part.failure = cause;
  return kDeriveUnreadable;
}

int Conclude(const ReaderEnd& end, const ChildProcess::Ending& ending, const PartReaderLimits& limits,
             DerivedPart& part) {
  const std::string cpu = std::to_string(limits.cpuSeconds), memory = std::to_string(limits.memoryMb);
  if (end.answer == AnswerEnd::kStopped) return Refuse(part, "the part's reading was stopped");
  if (end.answer == AnswerEnd::kTimedOut || end.timedOut)
    return Refuse(part, "the part reader took longer than " + Seconds(limits.timeoutSeconds) + " s");
  if (end.answer == AnswerEnd::kTooLarge)
    return Refuse(part, "the part reader's answer is larger than its part can yield (" +
                            std::to_string((end.mostBytes + (size_t(1) << 20) - 1) >> 20) + " MB)");
  // An answer that went wrong while the reader still wrote ended the reader: that is the cause.
  if (end.answer == AnswerEnd::kMalformed) return Refuse(part, "the part reader's answer is malformed");
  if (ending.cpuLimit) return Refuse(part, "the part reader used more than " + cpu + " s of CPU time");
  if (!ending.notStarted.empty())
    return Refuse(part, "the part reader could not be started (" + ending.notStarted + ")");
  const bool exited = ending.exited && ending.crash.empty();
  if (exited && ending.exitStatus == kLoaderFailed)
    return Refuse(part, "the part reader could not be started (a library it needs cannot be loaded)");
  const std::string needed = "the part reader needed more than " + memory + " MB of memory";
  if (exited && ending.exitStatus == kReaderOutOfMemory) return Refuse(part, needed);
  // A reader refused memory by its platform may fail in any way but with an answer.
  if (ending.memoryLimit && !(exited && ending.exitStatus == 0)) return Refuse(part, needed);
  if (exited && ending.exitStatus == kReaderNotConfined)
    return Refuse(part, "the part reader could not confine itself (no new process, no file written)");
  if (!ending.crash.empty()) return Refuse(part, "the part reader crashed (" + ending.crash + ")");
  if (!exited) return Refuse(part, "the part reader ended abnormally");
  if (ending.exitStatus != 0)
    return Refuse(part, "the part reader failed (exit status " + std::to_string(ending.exitStatus) + ")");

  const int code = end.code;
  if (end.answer != AnswerEnd::kComplete ||
      (code != kDeriveOk && code != kDeriveUnreadable && code != kDeriveNoGeometry))
    return Refuse(part, "the part reader's answer is malformed");
  // An answer of failure after the platform refused memory: that refusal is the cause.
  if (code != kDeriveOk && ending.memoryLimit) return Refuse(part, needed);
  part.failure = OneLine(part.failure);
  if (code != kDeriveOk) {
    const std::string failure =
        part.failure.empty()
            ? (code == kDeriveNoGeometry ? "the part file holds nothing to derive" : "the part file could not be read")
            : part.failure;
    part = DerivedPart();
    part.failure = failure;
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

int DeriveContained(const std::string& path, DerivedPart& part, const DeriveOptions& options,
                    const StopCheck& stopped) {
  PartReaderLimits limits;
  std::string program;
  if (!part_reader::Prepare(limits, program, part)) return kDeriveUnreadable;

  // What the part can make the reader need and answer, from its first bytes; a binary STL that
  // declares more triangles than the memory limit can hold is refused before it is read.
  part_reader::PartHead head;
  const bool looked = part_reader::ReadPartHead(path, head);
  const uint64_t triangles = looked ? part_reader::BinaryStlTriangles(head) : 0;
  if (triangles > 0 && part_reader::BinaryStlLeastMemoryMb(triangles) > limits.memoryMb)
    return part_reader::Refuse(part,
                               "the part reader needed more than " + std::to_string(limits.memoryMb) + " MB of memory");
  part_reader::ReaderEnd end;
  end.mostBytes = part_reader::AnswerBound(looked ? &head : nullptr, limits);

  ChildProcess reader;
  std::string reason;
  if (!reader.Start(part_reader::ReaderStart(limits, program, part_reader::ReaderArguments(limits, path, options)),
                    reason))
    return part_reader::Refuse(part, "the part reader could not be started (" + reason + ")");
  const auto deadline = part_reader::Deadline(limits);
  end.answer = part_reader::ReadAnswer(reader, deadline, end.mostBytes, end.code, part, stopped);
  ChildProcess::Ending ending;
  bool ended = false;
  if (end.answer == part_reader::AnswerEnd::kComplete || end.answer == part_reader::AnswerEnd::kCut) {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      ended = reader.Wait(stopped ? std::min(deadline, now + part_reader::kStopLook) : deadline, ending);
      if (ended || std::chrono::steady_clock::now() >= deadline) break;
      if (stopped && stopped()) {
        end.answer = part_reader::AnswerEnd::kStopped;
        break;
      }
    }
    end.timedOut = !ended && end.answer != part_reader::AnswerEnd::kStopped;
  }
  // Killed with all it started; a reader that even then does not end (stuck in the system) is
  // given up on rather than waited for without end.
  if (!ended && !reader.KillAndWait(ChildProcess::kKilledGrace, ending))
    return part_reader::Refuse(part, "the part reader did not end within " +
                                         std::to_string(ChildProcess::kKilledGrace.count() / 1000) +
                                         " s of being killed");
  return part_reader::Conclude(end, ending, limits, part);
}

}  // namespace standalone_host
