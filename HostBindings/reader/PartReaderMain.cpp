// luu-part-reader: derives one part file in a process of its own, so that a
// file that crashes, hangs or exhausts the part kernel takes only this process
// down. The host (PartReader.cpp) starts it as
//   luu-part-reader --cpu-seconds N --memory-mb M -- PART
// with the answer's pipe on descriptor 3, and reads the derived part from it
// (PartWire.h). The limits are set here, before the file is opened.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "PartGeometry.h"
#include "PartWire.h"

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

const int kAnswerDescriptor = 3;

void OutOfMemory() { _exit(kOutOfMemory); }

bool Number(const char* text, unsigned long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return errno == 0 && *end == '\0' && text[0] != '-' && value > 0;
}

bool Limit(int resource, rlim_t soft, rlim_t hard) {
  struct rlimit limit;
  limit.rlim_cur = soft;
  limit.rlim_max = hard;
  return setrlimit(resource, &limit) == 0;
}

bool WriteAll(int descriptor, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 || std::strcmp(argv[1], "--cpu-seconds") != 0 || std::strcmp(argv[3], "--memory-mb") != 0 ||
      std::strcmp(argv[5], "--") != 0)
    return kBadUsage;
  unsigned long cpuSeconds = 0, memoryMb = 0;
  if (!Number(argv[2], cpuSeconds) || !Number(argv[4], memoryMb)) return kBadUsage;

  // A crash leaves no core file; CPU time past the limit ends in SIGXCPU, one second later in SIGKILL.
  if (!Limit(RLIMIT_CORE, 0, 0) || !Limit(RLIMIT_CPU, cpuSeconds, cpuSeconds + 1)) return kBadUsage;
#ifndef LUU_READER_UNDER_ASAN
  // Under AddressSanitizer the shadow memory alone exceeds any address-space limit: the host
  // then bounds allocations through the sanitizer's options instead.
  if (!Limit(RLIMIT_AS, static_cast<rlim_t>(memoryMb) << 20, static_cast<rlim_t>(memoryMb) << 20)) return kBadUsage;
#endif
  std::set_new_handler(OutOfMemory);
  // Meshing runs on one thread per core: a heap arena of its own for each would reserve tens of
  // megabytes of address space per core, counted against the limit whether used or not.
  mallopt(M_ARENA_MAX, 2);

  vok_standalone::DerivedPart part;
  errno = 0;
  int code = vok_standalone::DerivePart(argv[6], part);
  // An allocation refused by the limit: the part kernel reports it as a failure of its own.
  if (code != vok_standalone::kDeriveOk && errno == ENOMEM) return kOutOfMemory;

  std::string answer;
  try {
    vok_standalone::EncodeDerivedPart(code, part, answer);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (!WriteAll(kAnswerDescriptor, answer)) return kAnswerLost;
  close(kAnswerDescriptor);
  // The derived part's memory is the kernel's to take back: no teardown that could still fail.
  _exit(kAnswered);
}
