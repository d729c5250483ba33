// The part reader on POSIX systems: found beside the host's library, started
// with its answer's pipe on descriptor 3 and its standard streams on /dev/null,
// in a process group of its own. It sets its own limits (posix_spawn sets none).
#include "derivation/PartReader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "derivation/PartReaderRun.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define LUU_HOST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUU_HOST_UNDER_ASAN 1
#endif
#endif

namespace standalone_host {

namespace {

#ifndef LUU_PART_READER_FROM_LIBDIR
#define LUU_PART_READER_FROM_LIBDIR "../libexec/luutilities/luu-part-reader"
#endif

// The descriptor of the reader's answer (PartReaderMain.cpp).
const int kAnswerDescriptor = 3;

bool IsProgram(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The part kernel's choice of allocator, read once as the reader's libraries load.
const char kKernelAllocator[] = "MMGT_OPT=";

// The environment of the reader: the host's, with the part kernel's allocations made by the
// threading library's scalable allocator (MMGT_OPT=2, whatever the host's says): with the C
// library's allocator, the reader's meshing and measuring threads spend more than half of their
// time waiting for its locks. Under AddressSanitizer the kernel allocates with malloc as it does
// by default, so that the sanitizer bounds its allocations by the memory limit (an address-space
// limit cannot hold its shadow memory).
std::vector<std::string> ReaderEnvironment(unsigned long memoryMb) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, kKernelAllocator, sizeof kKernelAllocator - 1) != 0) entries.push_back(*e);
#ifdef LUU_HOST_UNDER_ASAN
  std::string options = "ASAN_OPTIONS=";
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->compare(0, options.size(), options) == 0) {
      options = *it + ":";
      entries.erase(it);
      break;
    }
  options += "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(memoryMb);
  entries.push_back(options);
#else
  (void)memoryMb;
  entries.push_back(std::string(kKernelAllocator) + "2");
#endif
  return entries;
}

}  // namespace

std::string PartReaderProgram() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&PartReaderProgram), &info) == 0 || !info.dli_fname) return "";
  std::string library = info.dli_fname;
  size_t slash = library.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : library.substr(0, slash);
  for (const std::string& candidate :
       {directory + "/" + part_reader::kReaderName, directory + "/" + std::string(LUU_PART_READER_FROM_LIBDIR)})
    if (IsProgram(candidate)) return candidate;
  return "";
}

namespace part_reader {

ChildProcess::Options ReaderStart(const PartReaderLimits& limits, const std::string& program,
                                  const std::vector<std::string>& arguments) {
  ChildProcess::Options options;
  options.program = program;
  options.arguments = arguments;
  options.inheritEnvironment = false;
  options.environment = ReaderEnvironment(limits.memoryMb);
  options.streams.resize(kAnswerDescriptor + 1);
  options.streams[kAnswerDescriptor] = ChildProcess::Stream::ToParent();
  options.ownGroup = true;
  options.limits.cpuSeconds = limits.cpuSeconds;
  options.limits.memoryBytes = static_cast<unsigned long long>(limits.memoryMb) << 20;
  options.limits.noProcesses = true;
  return options;
}

bool FileIdentity(const std::string& path, std::string& identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) +
             ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
             std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
  return true;
}

}  // namespace part_reader
}  // namespace standalone_host
