// Zip extraction: whatever the archive, nothing is written outside the extraction
// directory, nothing in it is a link, and a successful extraction wrote as many files
// as it reports. The extraction directory sits two levels below a private root, so that
// names climbing one or two levels would land where the target looks.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "FuzzSupport.h"
#include "StandaloneHost.h"
#include "VOKSysZipFile.h"
#include "VOKUnicodeString.h"

namespace {

using luufuzz::Check;

struct Layout {
  std::string root;   // holds "level" only
  std::string level;  // holds "archive.zip" and "out" (while extracting) only
  std::string archive;
  std::string out;
};

const Layout& TheLayout() {
  static const Layout layout = [] {
    Layout l;
    l.root = luufuzz::PrivateDirectory();
    l.level = l.root + "/level";
    if (::mkdir(l.level.c_str(), 0700) != 0) luufuzz::Fail("cannot make the working directory");
    l.archive = l.level + "/archive.zip";
    l.out = l.level + "/out";
    // Small caps keep each input quick; the limits themselves are tested elsewhere.
    VOKStandalone::SetZipExtractionLimits(4u << 20, 512);
    return l;
  }();
  return layout;
}

// Counts the regular files below `directory`; any link or other kind of entry breaks the invariant.
size_t CountFiles(const std::string& directory) {
  size_t files = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::filesystem::file_status status = it->symlink_status(error);
    Check(!error, "an extracted entry cannot be examined");
    Check(!std::filesystem::is_symlink(status), "the extraction made a symbolic link");
    if (std::filesystem::is_regular_file(status))
      ++files;
    else
      Check(std::filesystem::is_directory(status), "the extraction made something neither file nor directory");
  }
  Check(!error, "the extraction directory cannot be walked");
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Layout& layout = TheLayout();
  luufuzz::WriteBytes(layout.archive, data, size);
  const long live = VOKStandalone::LiveObjectCount();
  {
    VOKSysZipFile zip(0);
    if (SUCCEEDED(zip.OpenZip(VOKUnicodeString(layout.archive.c_str()), VOKSysZipOpenRead, 0))) {
      int count = -1;
      HRESULT result = zip.ExtractAll(VOKUnicodeString(layout.out.c_str()), 1, &count);
      Check(count >= 0, "ExtractAll left its count unset");
      struct stat info;
      if (::lstat(layout.out.c_str(), &info) == 0) {
        Check(S_ISDIR(info.st_mode), "the extraction directory is not a directory");
        size_t files = CountFiles(layout.out);
        if (SUCCEEDED(result)) Check(files == static_cast<size_t>(count), "ExtractAll reports another file count");
      } else {
        Check(FAILED(result) && count == 0, "a successful extraction made no directory");
      }
    }
  }
  Check(VOKStandalone::LiveObjectCount() == live, "the archive object outlived its scope");
  Check(luufuzz::Entries(layout.root) == std::set<std::string>{"level"}, "something was written beside the root");
  std::set<std::string> level = luufuzz::Entries(layout.level);
  level.erase("out");
  Check(level == std::set<std::string>{"archive.zip"}, "something was written beside the extraction directory");
  std::error_code ignored;
  std::filesystem::remove_all(layout.out, ignored);
  return 0;
}
