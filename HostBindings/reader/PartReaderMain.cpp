// luu-part-reader: derives one part file in a process of its own, so that a
// file that crashes, hangs or exhausts the part kernel takes only this process
// down. The host (standalone/derivation/) starts it as
//   luu-part-reader --cpu-seconds N --memory-mb M [--preview] -- PART
// with the answer's pipe on descriptor 3, and reads the derived part from it
// (PartWire.h): with --preview, the part's binary glTF too. It writes no file. The limits are set here, before the file
// is opened. On Windows the answer's pipe is its standard output, and the host sets the limits on the job it starts the
// reader in.
#ifdef _WIN32
#include <io.h>
#include <stdio.h>

#include "common/windows/StandaloneWindows.h"
// After the platform's header.
#include <shellapi.h>
#else
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "PartGeometry.h"
#include "derivation/PartWire.h"

#if defined(__SANITIZE_ADDRESS__)
#define LUU_READER_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUU_READER_UNDER_ASAN 1
#endif
#endif

namespace {

// Exit statuses the host tells apart; 0 means an answer was written.
enum ReaderExit { kAnswered = 0, kBadUsage = 64, kOutOfMemory = 65, kAnswerLost = 66 };

void OutOfMemory() { _exit(kOutOfMemory); }

bool Number(const char* text, unsigned long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return errno == 0 && *end == '\0' && text[0] != '-' && value > 0;
}

#ifdef _WIN32

// Where the answer goes: the standard output the host gave. Standard output itself then goes to
// NUL, so that nothing the part kernel prints can mix with the answer.
HANDLE gAnswer = INVALID_HANDLE_VALUE;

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

// The command line as the host wrote it, in UTF-8 (the narrow arguments would be in the ANSI
// code page, where most paths cannot be written).
bool Arguments(std::vector<std::string>& arguments) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    std::string argument;
    ok = standalone_host::ToUtf8(wide[i], argument);
    arguments.push_back(argument);
  }
  LocalFree(wide);
  return ok;
}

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

#else

const int kAnswerDescriptor = 3;

bool Limit(int resource, rlim_t soft, rlim_t hard) {
  struct rlimit limit;
  limit.rlim_cur = soft;
  limit.rlim_max = hard;
  return setrlimit(resource, &limit) == 0;
}

bool Arguments(int argc, char** argv, std::vector<std::string>& arguments) {
  for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
  return true;
}

bool WriteAnswer(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(kAnswerDescriptor, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  close(kAnswerDescriptor);
  return true;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  if (!TakeAnswerOutput()) return kAnswerLost;
  if (!Arguments(arguments)) return kBadUsage;
#else
  Arguments(argc, argv, arguments);
#endif
  standalone_host::DeriveOptions options;
  if (arguments.size() == 8 && arguments[5] == "--preview") {
    options.preview = true;
    arguments.erase(arguments.begin() + 5);
  }
  if (arguments.size() != 7 || arguments[1] != "--cpu-seconds" || arguments[3] != "--memory-mb" || arguments[5] != "--")
    return kBadUsage;
  unsigned long cpuSeconds = 0, memoryMb = 0;
  if (!Number(arguments[2].c_str(), cpuSeconds) || !Number(arguments[4].c_str(), memoryMb)) return kBadUsage;

#ifdef _WIN32
  // The host's job object holds the reader to both limits.
  (void)cpuSeconds;
  (void)memoryMb;
#else
  // A crash leaves no core file; CPU time past the limit ends in SIGXCPU, one second later in SIGKILL.
  if (!Limit(RLIMIT_CORE, 0, 0) || !Limit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1)) return kBadUsage;
#ifndef LUU_READER_UNDER_ASAN
  // Under AddressSanitizer the shadow memory alone exceeds any address-space limit: the host
  // then bounds allocations through the sanitizer's options instead.
  if (!Limit(RLIMIT_AS, static_cast<rlim_t>(memoryMb) << 20, static_cast<rlim_t>(memoryMb) << 20)) return kBadUsage;
#endif
#endif
  std::set_new_handler(OutOfMemory);
#ifdef M_ARENA_MAX
  // Meshing runs on one thread per core: a heap arena of its own for each would reserve tens of
  // megabytes of address space per core, counted against the limit whether used or not.
  mallopt(M_ARENA_MAX, 2);
#endif

  standalone_host::DerivedPart part;
  errno = 0;
  int code = standalone_host::DerivePart(arguments[6], part, options);
  // An allocation refused by the limit: the part kernel reports it as a failure of its own.
  if (code != standalone_host::kDeriveOk && errno == ENOMEM) return kOutOfMemory;
  if (code == standalone_host::kDeriveOk) {
    std::vector<part_views::ViewMesh> meshes;
    for (const standalone_host::DerivedMesh& mesh : part.meshes) meshes.push_back({&mesh.coordinates, &mesh.indices});
    part_views::ComputePartViews(meshes, part.views);
  }

  std::string answer;
  try {
    standalone_host::EncodeDerivedPart(code, part, answer);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (!WriteAnswer(answer)) return kAnswerLost;
  // The derived part's memory is the kernel's to take back: no teardown that could still fail.
  _exit(kAnswered);
}
