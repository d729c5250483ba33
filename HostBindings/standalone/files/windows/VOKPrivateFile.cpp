#include "VOKPrivateFile.h"

#include <string>

#include "common/StandaloneInternal.h"
#include "common/windows/StandaloneWindows.h"

namespace {

const DWORD kShareRead = FILE_SHARE_READ;

// The file at `path` for writing, never what a reparse point there leads to: made owner-only when
// missing, else the one there.
HANDLE OpenForWriting(const std::wstring& path) {
  standalone_host::OwnerOnlySecurity security(false);
  if (!security.Attributes()) return INVALID_HANDLE_VALUE;
  const DWORD access = GENERIC_WRITE | READ_CONTROL | WRITE_DAC | DELETE;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = ::CreateFileW(path.c_str(), access, kShareRead, security.Attributes(), CREATE_NEW, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS)
    handle = ::CreateFileW(path.c_str(), access, kShareRead, nullptr, OPEN_EXISTING, flags, nullptr);
  return handle;
}

}  // namespace

VOKPrivateFile::Result VOKPrivateFile::Write(const char* path, const unsigned char* bytes, size_t length) {
  if (!path || !*path || (length > 0 && !bytes)) return Result::NotOpened;
  std::wstring wide;
  if (!standalone_host::ToWide(path, wide)) return Result::NotOpened;
  // Another process of the user works in the same area one flow at a time.
  standalone_host::AreaStepLock step;
  // Not truncating yet: whatever is there is checked before it is changed. A device name (a
  // console, NUL) opens a device, which is not a disk file.
  standalone_host::UniqueHandle file(OpenForWriting(wide));
  if (!file) return Result::NotOpened;
  BY_HANDLE_FILE_INFORMATION info;
  bool ownerOnly = false;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !standalone_host::OwnedByUser(file.get(), ownerOnly))
    return Result::NotOpened;
  LARGE_INTEGER start{};
  bool ok = ::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get()) &&
            (ownerOnly || standalone_host::SetOwnerOnly(file.get(), false));
  while (ok && length > 0) {
    const DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes, chunk, &written, nullptr) || written == 0) {
      ok = false;
      break;
    }
    bytes += written;
    length -= written;
  }
  if (!ok) {
    // A partial file must not pass for the content: the file written, whatever is at its path now.
    FILE_DISPOSITION_INFO remove{TRUE};
    if (!::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove)) {
      file.reset();
      ::DeleteFileW(wide.c_str());
    }
    return Result::NotWritten;
  }
  return Result::Written;
}
