// The part reader on Windows: its answer on the standard output the host gave
// (standard output itself then goes to NUL, so that nothing the part kernel
// prints can mix with the answer), its command line read in UTF-16. The host's
// job object holds it to its limits, lets it start no process, and ends it with
// the host.
#include "ReaderPlatform.h"

#include <io.h>
#include <stdio.h>

#include <cstdio>

#include "common/windows/StandaloneWindows.h"
#include "derivation/ReaderStatus.h"
// After the platform's header.
#include <shellapi.h>

namespace standalone_host {
namespace reader_platform {

namespace {

HANDLE gAnswer = INVALID_HANDLE_VALUE;

}  // namespace

bool TakeAnswerOutput() {
  // No dialog for a crash or a missing drive: the host tells a crash from the exit code.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
  if (given == nullptr || given == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &gAnswer, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return false;
  std::fflush(stdout);
  if (!std::freopen("NUL", "wb", stdout)) return false;
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
  return true;
}

// The narrow arguments would be in the ANSI code page, where most paths cannot be written.
bool Arguments(int, char**, std::vector<std::string>& arguments) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    std::string argument;
    ok = ToUtf8(wide[i], argument);
    arguments.push_back(argument);
  }
  LocalFree(wide);
  return ok;
}

int Confine(const Confinement&) { return kReaderAnswered; }

// The answer's bytes as they are: WriteFile on the handle translates nothing (binary mode).
bool WriteAnswer(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t chunk = bytes.size() - done > (1u << 30) ? (1u << 30) : bytes.size() - done;
    DWORD written = 0;
    if (!WriteFile(gAnswer, bytes.data() + done, static_cast<DWORD>(chunk), &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return CloseHandle(gAnswer) != 0;
}

}  // namespace reader_platform
}  // namespace standalone_host
