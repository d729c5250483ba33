// The part file on Windows: its name in the long form, the file looked at through a handle
// (a directory, a pipe or a device is no part file).
#include "PartFiles.h"

#include "common/windows/StandaloneWindows.h"

namespace standalone_host {
namespace geometry {

std::string SystemName(const std::string& path) {
  std::wstring wide;
  std::string name;
  // A name that has no long form is passed on as it is: the system then refuses it as it would.
  if (!ToLongPath(path, wide) || !ToUtf8(wide, name)) return path;
  return name;
}

PartFileKind StatPartFile(const std::string& path, std::uint64_t& size) {
  size = 0;
  std::wstring wide;
  if (!ToLongPath(path, wide)) return PartFileKind::kMissing;
  // A directory opens too (FILE_FLAG_BACKUP_SEMANTICS), so that it is told as one.
  UniqueHandle file(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    switch (::GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_DRIVE:
      case ERROR_BAD_NETPATH:
      case ERROR_BAD_NET_NAME:
      case ERROR_INVALID_NAME:
      case ERROR_NOT_READY:
        return PartFileKind::kMissing;
      default:
        return PartFileKind::kUnreadable;
    }
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return PartFileKind::kNotRegular;
  if (!::GetFileInformationByHandle(file.get(), &info)) return PartFileKind::kUnreadable;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PartFileKind::kNotRegular;
  size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return PartFileKind::kRegular;
}

}  // namespace geometry
}  // namespace standalone_host
