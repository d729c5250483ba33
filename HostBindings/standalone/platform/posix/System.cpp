// The portable calls on POSIX systems: the environment, paths, digests and
// memory advice.
#include <openssl/evp.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace standalone_host {
namespace platform {

bool GetEnvironment(const char* name, std::string& value) {
  value.clear();
  const char* text = name ? std::getenv(name) : nullptr;
  if (!text) return false;
  value = text;
  return true;
}

bool IsSeparator(char c) { return c == '/'; }

bool BreaksEntryName(char c) { return c == '/'; }

std::string RootOf(const std::string& path) {
  return !path.empty() && path[0] == '/' ? std::string("/") : std::string();
}

bool UserCacheDirectory(std::string& directory) {
  std::string value;
  if (GetEnvironment("XDG_CACHE_HOME", value) && !value.empty()) {
    directory = value;
    return true;
  }
  if (GetEnvironment("HOME", value) && !value.empty()) {
    directory = value + "/.cache";
    return true;
  }
  directory.clear();
  return false;
}

bool Md5(const char* bytes, size_t length, unsigned char (&digest)[16]) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  if (EVP_Digest(bytes, length, md, &mdLength, EVP_md5(), nullptr) != 1 || mdLength != 16) return false;
  std::copy(md, md + 16, digest);
  return true;
}

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

constexpr uintptr_t kLargePage = 2u << 20;

}  // namespace

// An archive's text is tens of megabytes, copied into fresh memory: faulting that in page by page
// costs more than the copy. Ask for large pages and fault them in on a few threads beforehand.
void PrepareForCopy(const char* buffer, size_t length, const std::function<void()>& meanwhile) {
  uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + length) & ~(kLargePage - 1);
  if (end <= begin) {
    meanwhile();
    return;
  }
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  const size_t parts = std::max<size_t>(1, std::min<size_t>(4, std::thread::hardware_concurrency()));
  const uintptr_t chunk = (((end - begin) / parts) + kLargePage - 1) & ~(kLargePage - 1);
  std::vector<std::thread> helpers;
  try {
    for (uintptr_t at = begin; at < end; at += chunk) {
      size_t size = static_cast<size_t>(std::min(chunk, end - at));
      helpers.emplace_back([at, size] { ::madvise(reinterpret_cast<void*>(at), size, MADV_POPULATE_WRITE); });
    }
  } catch (...) {
    // No thread to spare: the copy faults the rest in itself.
  }
  meanwhile();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace platform
}  // namespace standalone_host
