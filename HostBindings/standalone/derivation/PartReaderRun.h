// What the host's start of the part reader is on every platform: its settings,
// its command line, the bounded reading of its answer and the one-line cause
// of its end. The platform's source (posix/ or windows/PartReader.cpp) starts the reader, times
// it and tells how it ended. Internal to the standalone host.
#ifndef PartReaderRun_h
#define PartReaderRun_h

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "derivation/PartReader.h"

namespace standalone_host {
namespace part_reader {

/** The reader program's name (without the platform's suffix for programs). */
extern const char kReaderName[];

/** The reader's exit status when an allocation was refused (PartReaderMain.cpp). */
const int kReaderOutOfMemory = 65;

/** The limits and the reader program of one derivation; false, with `part` refused, when no
 * reader is installed. */
bool Prepare(PartReaderLimits& limits, std::string& program, DerivedPart& part);

/** The arguments after the program: "--cpu-seconds N --memory-mb M [--preview] -- PART". */
std::vector<std::string> ReaderArguments(const PartReaderLimits& limits, const std::string& path,
                                         const DeriveOptions& options);

/** The time the reader's answer must be complete by. */
std::chrono::steady_clock::time_point Deadline(const PartReaderLimits& limits);

/** Reads at most `size` bytes into `buffer`, waiting at most `waitMs` milliseconds for them:
 * the count read, 0 at the end of the answer (or when it can no longer be read), -1 when none
 * came in that time. */
using ReadSome = std::function<long long(char* buffer, size_t size, long long waitMs)>;

enum class AnswerEnd { kComplete, kTimedOut, kTooLarge, kStopped };

/** The whole answer, read as it comes so that the reader never blocks on a full pipe, until
 * `deadline`; no answer may be larger than the memory the reader may use. `stopped`, when
 * given, is asked at least every 50 ms: once it says so, the reading ends (kStopped). */
AnswerEnd ReadAnswer(const ReadSome& readSome, std::chrono::steady_clock::time_point deadline,
                     const PartReaderLimits& limits, std::string& answer, const StopCheck& stopped = StopCheck());

/** How the reader ended, as its platform tells it. */
struct ReaderEnd {
  AnswerEnd answer = AnswerEnd::kComplete;
  bool timedOut = false;     // still running at the deadline: it was ended
  bool cpuLimit = false;     // ended by its CPU-time limit
  bool memoryLimit = false;  // the platform refused it memory past its limit
  std::string crash;         // what ended it abnormally ("signal 11"); empty when it exited
  bool abnormal = false;     // neither exited nor crashed
  long long exitStatus = 0;  // when it exited
};

/** The result of the derivation from the reader's end and its answer: kDeriveUnreadable with
 * `part.failure` naming the cause on one line for a reader that did not answer, or whose answer
 * is malformed or holds a box without extent; else the answer's code and part. */
int Conclude(const ReaderEnd& end, const std::string& answer, const PartReaderLimits& limits, DerivedPart& part);

/** kDeriveUnreadable, with `part` empty but for `cause`. */
int Refuse(DerivedPart& part, const std::string& cause);

/** What tells one version of the file at `path` (links followed, as the reader opens it) from
 * another: its device and file number, size, and modification and change times. False when the
 * file cannot be looked at. (The platform's source, PartReader.cpp.) */
bool FileIdentity(const std::string& path, std::string& identity);

}  // namespace part_reader
}  // namespace standalone_host

#endif
