/*
 * Packs a directory tree into a zip archive and writes a file so that its final path gets either
 * the whole content or none of it. ZipDirectory first has ListTree walk the tree into sorted
 * entries, and opens the archive only once that walk has succeeded. WriteFileAtomically stands
 * apart: it fills a temporary file and renames it into place. Failures come back as false.
 */
#include "IndexArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vok_standalone {

namespace {

struct Entry {
  std::string name;  // relative, "/"-separated
  std::string path;
  bool directory;
};

// Links are skipped and not followed, so the entries come from the tree itself. On false,
// `entries` may hold part of the walk.
bool ListTree(const std::string& directory, const std::string& archive, std::vector<Entry>& entries) {
  namespace fs = std::filesystem;
  std::error_code error;
  // An archive inside the tree it packs would hold its own earlier versions: it is left out.
  const fs::path self = fs::weakly_canonical(archive, error);
  if (error) return false;
  fs::recursive_directory_iterator it(directory, fs::directory_options::none, error), end;
  if (error) return false;
  for (; it != end; it.increment(error)) {
    if (error) return false;
    const fs::directory_entry& entry = *it;
    fs::file_status status = entry.symlink_status(error);
    if (error) return false;
    if (fs::is_symlink(status)) continue;
    // For the directory "/r", the file "/r/a/b.txt" gets the name "a/b.txt".
    std::string relative = entry.path().lexically_relative(directory).generic_string();
    if (relative.empty() || relative == ".") continue;
    if (entry.path() == self || fs::weakly_canonical(entry.path(), error) == self) continue;
    if (error) return false;
    if (fs::is_directory(status))
      entries.push_back({relative, entry.path().string(), true});
    else if (fs::is_regular_file(status))
      entries.push_back({relative, entry.path().string(), false});
  }
  // A failed increment turns the iterator into the end one, so the loop stops without reaching its
  // own check; the error shows here.
  if (error) return false;
  // In this order a directory comes before what it holds ("a" before "a/b"), whatever order the
  // file system listed them in.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

}  // namespace

bool ZipDirectory(const std::string& directory, const std::string& archive) {
  std::vector<Entry> entries;
  try {
    if (!ListTree(directory, archive, entries)) return false;
  } catch (const std::exception&) {
    return false;
  }
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  for (const Entry& entry : entries) {
    if (entry.directory) {
      if (zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        zip_discard(zip);
        return false;
      }
      continue;
    }
    // libzip reads the file only in zip_close, so the files must stay in place until then.
    zip_source_t* source = zip_source_file(zip, entry.path.c_str(), 0, -1);
    if (!source) {
      zip_discard(zip);
      return false;
    }
    // Once added, the source belongs to the archive; only after a failed add is it freed here.
    if (zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      zip_discard(zip);
      return false;
    }
  }
  // An empty archive is not written by libzip at all: the repository then has no archive.
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return false;
  }
  if (entries.empty()) {
    std::remove(archive.c_str());
    return true;
  }
  return chmod(archive.c_str(), 0600) == 0;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  // The temporary file lies beside the target, since rename cannot cross file systems. mkstemp
  // replaces the X's in place and so needs a writable, NUL-ended buffer.
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());  // owner-only
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t written = write(fd, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may take fewer bytes than asked: 4 of 10 leaves 6 for the next turn.
    p += written;
    left -= static_cast<size_t>(written);
  }
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(name.data());
  return ok;
}

}  // namespace vok_standalone
