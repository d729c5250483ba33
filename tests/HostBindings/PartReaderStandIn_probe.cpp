// Stands in for the part reader, put in the reader's place beside a copy of the
// host's library (PartReaderContainment_test.cpp). The host starts it as it
// starts the reader:
//   luu-part-reader --cpu-seconds N --memory-mb M --parent P -- PART
// with the answer's pipe on descriptor 3 (on Windows its standard output). It
// writes "ran" to PART.ran, then does what the first line of PART says (of a
// binary STL: its 80-byte header, up to the first NUL):
//   [child] then answer | crash | hang | spin | eat | garbage | flood BYTES
// "child" first starts a copy of itself that sleeps for a minute (--sleep) and
// writes that copy's process id to PART.child ("refused REASON" when it could
// not be started). "answer" answers a sound part; "crash" crashes; "hang" sleeps;
// "spin" spins under its CPU-time limit; "eat" asks for more memory than its
// limit and is refused (exit 65, as the reader then does); "garbage" writes what is no
// answer and sleeps; "flood BYTES" answers a part whose mesh is BYTES long.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "derivation/PartWire.h"
#include "process/ChildProcess.h"

namespace {

using standalone_host::ChildProcess;

#ifdef _WIN32
// As the reader: the answer on the standard output the host gave, standard output itself on NUL
// (what a crash's debugger prints must not reach the answer).
HANDLE gAnswer = INVALID_HANDLE_VALUE;

void TakeAnswerOutput() {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetCurrentProcess(), &gAnswer, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  if (std::freopen("NUL", "wb", stdout))
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
}
#endif

bool WriteAnswer(const std::string& bytes) {
#ifdef _WIN32
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(gAnswer, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return ::CloseHandle(gAnswer) != 0;
#else
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(3, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return close(3) == 0;
#endif
}

void Limit(unsigned long cpuSeconds, unsigned long memoryMb) {
#ifdef _WIN32
  // The host's job holds it.
  (void)cpuSeconds;
  (void)memoryMb;
#else
  struct rlimit cpu = {static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds + 1)};
  setrlimit(RLIMIT_CPU, &cpu);
#if defined(__SANITIZE_ADDRESS__)
  // As the reader: the sanitizer's shadow memory exceeds any address-space limit, and the host
  // bounds each allocation instead.
  (void)memoryMb;
#else
  struct rlimit memory = {static_cast<rlim_t>(memoryMb) << 20, static_cast<rlim_t>(memoryMb) << 20};
  setrlimit(RLIMIT_AS, &memory);
#endif
#endif
}

// A sound part: a unit box and one triangle.
standalone_host::DerivedPart SoundPart() {
  standalone_host::DerivedPart part;
  part.format = "STL";
  for (double& size : part.boxSize) size = 1;
  part.meshes.push_back({{0, 0, 0, 1, 0, 0, 0, 1, 1}, {0, 1, 2}});
  return part;
}

std::string Self(char** argv) {
#ifdef _WIN32
  (void)argv;
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string text(length * 3, '\0');
  text.resize(static_cast<size_t>(::WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), &text[0],
                                                        static_cast<int>(text.size()), nullptr, nullptr)));
  return text;
#else
  (void)argv;
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(argv[0]);
#endif
}

[[noreturn]] void Crash() {
#ifdef _WIN32
  // An access violation: a write through an address the compiler cannot see is null.
  volatile uintptr_t address = 0;
  *reinterpret_cast<volatile int*>(address) = 1;
  std::abort();
#else
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
  std::abort();
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // As the reader: no dialog for a crash, whose exception code is its exit code.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  TakeAnswerOutput();
#endif
  if (argc == 2 && std::string(argv[1]) == "--sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (argc != 9) return 64;
  const std::string part = argv[8];
  const unsigned long cpuSeconds = std::strtoul(argv[2], nullptr, 10), memoryMb = std::strtoul(argv[4], nullptr, 10);
  luutest::WriteFile(part + ".ran", "ran");

  std::string first = luutest::ReadFile(part).substr(0, 80);
  first = first.substr(0, first.find_first_of(std::string("\n\0", 2)));
  std::istringstream words(first);
  std::string word;
  words >> word;
  if (word == "child") {
    ChildProcess::Options options;
    options.program = Self(argv);
    options.arguments = {"--sleep"};
    ChildProcess child;
    std::string reason;
    if (child.Start(options, reason)) {
      luutest::WriteFile(part + ".child", std::to_string(child.Id()));
      child.Detach();
    } else {
      luutest::WriteFile(part + ".child", "refused " + reason);
    }
    words >> word;
  }
  Limit(cpuSeconds, memoryMb);

  std::string answer;
  if (word == "answer") {
    standalone_host::EncodeDerivedPart(0, SoundPart(), answer);
    return WriteAnswer(answer) ? 0 : 66;
  }
  if (word == "crash") Crash();
  if (word == "hang") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (word == "spin") {
    volatile unsigned long long turns = 0;
    for (;;) turns = turns + 1;
  }
  if (word == "eat") {
    // More than the limit at once: refused by the address-space limit, or by the sanitizer's bound
    // of one allocation.
    char* block = static_cast<char*>(std::malloc((static_cast<size_t>(memoryMb) + 16) << 20));
    if (!block) return 65;
    std::memset(block, 1, (static_cast<size_t>(memoryMb) + 16) << 20);
    std::free(block);
    return 3;
  }
  if (word == "garbage") {
    // Not an answer, and then nothing more: the host ends it rather than wait.
    const std::string junk(1 << 20, 'X');
#ifdef _WIN32
    DWORD written = 0;
    ::WriteFile(gAnswer, junk.data(), static_cast<DWORD>(junk.size()), &written, nullptr);
#else
    if (write(3, junk.data(), junk.size()) < 0) return 66;
#endif
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (word == "flood") {
    size_t bytes = 0;
    words >> bytes;
    standalone_host::DerivedPart flood = SoundPart();
    flood.meshes[0].coordinates.assign(bytes / 4 / 3 * 3, 0.5f);
    standalone_host::EncodeDerivedPart(0, flood, answer);
    return WriteAnswer(answer) ? 0 : 66;
  }
  return 2;
}
