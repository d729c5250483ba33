// The host's run of the part reader, the same on every platform (PartReaderRun.cpp):
// its settings and command line, what a part file can make it need and answer, the
// answer decoded as it comes, and the one-line cause of its end. The platform's
// source (posix/ or windows/PartReader.cpp) finds the reader, looks at the part
// file's first bytes and says how the reader is started; the child process
// itself is process/ChildProcess.h. Internal to the standalone host.
#ifndef PartReaderRun_h
#define PartReaderRun_h

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "derivation/PartReader.h"
#include "process/ChildProcess.h"

namespace standalone_host {
namespace part_reader {

/** The reader program's name (without the platform's suffix for programs). */
extern const char kReaderName[];

/** The limits and the reader program of one derivation; false, with `part` refused, when no
 * reader is installed. */
bool Prepare(PartReaderLimits& limits, std::string& program, DerivedPart& part);

/** The arguments after the program: "--cpu-seconds N --memory-mb M --parent P [--preview] -- PART",
 * where P is this process, which the reader ends with. */
std::vector<std::string> ReaderArguments(const PartReaderLimits& limits, const std::string& path,
                                         const DeriveOptions& options);

/** How the reader is started here: its answer's pipe, its other streams, its environment, and its
 * group (POSIX) or job (Windows) with the limits. (The platform's source.) */
ChildProcess::Options ReaderStart(const PartReaderLimits& limits, const std::string& program,
                                  const std::vector<std::string>& arguments);

/** The first bytes of a part file and its size, as far as the host looks at them. */
struct PartHead {
  uint64_t size = 0;
  std::string bytes;  // at most the first 512
};

/** The head of the regular file at `path`, read without waiting on it (a named pipe or a device is
 * no part file); false when it names no regular file that can be read. */
bool ReadPartHead(const std::string& path, PartHead& head);

/** A binary STL's declared triangle count, when its size says it is one (exactly 84 + 50 x the
 * count bytes, plus at most 49 of padding, as the reader tells the format); else 0. */
uint64_t BinaryStlTriangles(const PartHead& head);

/** The least memory, in MiB, that the reader needs to read a binary STL of `triangles` triangles
 * (whatever their vertices share): a declared count above the limit is refused before reading. */
uint64_t BinaryStlLeastMemoryMb(uint64_t triangles);

/** The most bytes an answer for the part may hold: by its format and size where they bound what it
 * can yield (an STL's triangles), and never more than half the reader's memory, which holds the
 * derived part and its encoding at once. `head` is null when the file could not be looked at. */
size_t AnswerBound(const PartHead* head, const PartReaderLimits& limits);

/** How often a stop (StopCheck) is looked for while the reader runs. */
extern const std::chrono::milliseconds kStopLook;

/** The time the reader's answer must be complete by. */
std::chrono::steady_clock::time_point Deadline(const PartReaderLimits& limits);

enum class AnswerEnd {
  kComplete,   // one whole answer, decoded
  kCut,        // the answer's pipe ended before the answer did (the reader ended or closed it)
  kTimedOut,   // not complete by the deadline
  kTooLarge,   // larger than the bound
  kMalformed,  // not a well-formed answer
  kStopped,    // the program is being stopped
};

/** The whole answer, decoded into `part` (and its result `code`) as it comes, so that the reader
 * never blocks on a full pipe and the host holds no copy of it, until `deadline`, and within
 * `mostBytes`. `stopped`, when given, is asked at least every 50 ms: once it says so, the reading
 * ends (kStopped). */
AnswerEnd ReadAnswer(ChildProcess& reader, std::chrono::steady_clock::time_point deadline, size_t mostBytes, int& code,
                     DerivedPart& part, const StopCheck& stopped = StopCheck());

/** How the reader's run went. */
struct ReaderEnd {
  AnswerEnd answer = AnswerEnd::kComplete;
  int code = 0;           // the answer's result code, when it is complete
  bool timedOut = false;  // still running at the deadline: it was killed
  size_t mostBytes = 0;   // the answer's bound
};

/** The result of the derivation from the reader's run and its end: kDeriveUnreadable with
 * `part.failure` naming the cause on one line for a reader that did not answer, or whose answer
 * is malformed or holds a box without extent; else the answer's code and `part`, which holds the
 * decoded answer. */
int Conclude(const ReaderEnd& end, const ChildProcess::Ending& ending, const PartReaderLimits& limits,
             DerivedPart& part);

/** kDeriveUnreadable, with `part` empty but for `cause`. */
int Refuse(DerivedPart& part, const std::string& cause);

/** What tells one version of the file at `path` (links followed, as the reader opens it) from
 * another: its device and file number, size, and modification and change times. False when the
 * file cannot be looked at. (The platform's source, PartReader.cpp.) */
bool FileIdentity(const std::string& path, std::string& identity);

}  // namespace part_reader
}  // namespace standalone_host

#endif
