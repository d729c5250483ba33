// What the part reader program needs of its platform: its command line, the
// answer's output the host gave it, its confinement before it reads the part, and
// the answer's writing. posix/ReaderPlatform.cpp and windows/ReaderPlatform.cpp
// are its two forms; the build takes one. Internal to the part reader.
#ifndef ReaderPlatform_h
#define ReaderPlatform_h

#include <string>
#include <vector>

namespace standalone_host {
namespace reader_platform {

/** Takes the answer's output from where the host put it, before anything can write there: on
 * POSIX systems descriptor 3; on Windows standard output, which then goes to NUL. */
bool TakeAnswerOutput();

/** The command line as the host wrote it, in UTF-8 (the program's name first). */
bool Arguments(int argc, char** argv, std::vector<std::string>& arguments);

/** The limits the host gave and the host itself. */
struct Confinement {
  unsigned long cpuSeconds = 0;
  unsigned long memoryMb = 0;
  long long parent = 0;  // the host's process id
};

/** Confines this process before it opens the part: it ends with the host, may use `cpuSeconds` of
 * CPU time and `memoryMb` of memory, leaves no core file, writes no file and starts no process; an
 * abort of a reader that reached its memory limit ends as that limit. Where the host's job holds
 * the reader (Windows) there is nothing left to do. 0, or the status to exit with at once. */
int Confine(const Confinement& confinement);

/** Writes the whole answer to the answer's output and closes it. */
bool WriteAnswer(const std::string& bytes);

}  // namespace reader_platform
}  // namespace standalone_host

#endif
