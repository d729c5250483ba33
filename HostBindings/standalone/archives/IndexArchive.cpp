#include "archives/IndexArchive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Platform.h"

namespace standalone_host {

namespace {

constexpr zip_uint32_t kFastestLevel = 1;

struct Entry {
  std::string name;  // relative, "/"-separated
  std::string path;
  bool directory;
};

bool ListTree(const std::string& directory, const std::string& archive, std::vector<Entry>& entries) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Names are UTF-8 text on every system.
  const fs::path root = fs::u8path(directory);
  // An archive inside the tree it packs would hold its own earlier versions: it is left out.
  const fs::path self = fs::weakly_canonical(fs::u8path(archive), error);
  if (error) return false;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  if (error) return false;
  for (; it != end; it.increment(error)) {
    if (error) return false;
    const fs::directory_entry& entry = *it;
    fs::file_status status = entry.symlink_status(error);
    if (error) return false;
    if (fs::is_symlink(status)) continue;
    // A junction, say, is no link to the status, and is never followed either.
    bool told = false;
    const bool redirection = platform::IsRedirection(entry.path(), told);
    if (!told) return false;
    if (redirection) {
      it.disable_recursion_pending();
      continue;
    }
    std::string relative = entry.path().lexically_relative(root).generic_u8string();
    if (relative.empty() || relative == ".") continue;
    if (entry.path() == self || fs::weakly_canonical(entry.path(), error) == self) continue;
    if (error) return false;
    if (fs::is_directory(status))
      entries.push_back({relative, entry.path().u8string(), true});
    else if (fs::is_regular_file(status))
      entries.push_back({relative, entry.path().u8string(), false});
  }
  if (error) return false;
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
    zip_source_t* source = zip_source_file(zip, entry.path.c_str(), 0, -1);
    if (!source) {
      zip_discard(zip);
      return false;
    }
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(zip);
      return false;
    }
    // Every query and upload waits for this archive: deflate's fastest level packs derived
    // data about as small as its default level does, in a tenth of the time.
    if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kFastestLevel) < 0) {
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
    platform::RemoveFile(archive.c_str());
    return true;
  }
  return platform::MakeFileOwnerOnly(archive);
}

}  // namespace standalone_host
