// Small helpers shared by the fuzz targets.
#ifndef LUU_FUZZ_SUPPORT_H
#define LUU_FUZZ_SUPPORT_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace luufuzz {

/** Stops the target with a message: the fuzzer records the input. */
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

/** Equal numbers, or both not a number. */
inline bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

/** The error lines of the subjects go to standard output; a long run need not see them. */
inline void SilenceStandardOutput() {
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

/** A private directory of this process (owner-only, unpredictable name), removed at exit. */
inline const std::string& PrivateDirectory() {
  static const std::string directory = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/luu-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) Fail("no private directory");
    static std::string removed;
    removed = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return pattern;
  }();
  return directory;
}

/** The names in a directory (without "." and ".."); nothing when it cannot be read. */
inline std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail("cannot write the input file");
  if (size && std::fwrite(data, 1, size, f) != size) Fail("cannot write the input file");
  if (std::fclose(f) != 0) Fail("cannot write the input file");
}

}  // namespace luufuzz

#endif
