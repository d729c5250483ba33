#include "VOKPrivateFile.h"

#include <new>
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

struct VOKPrivateFile::State {
  // Another process of the user works in the same area one flow at a time.
  standalone_host::AreaStepLock step;
  std::wstring path;
  standalone_host::UniqueHandle file;
  bool ok = true;  // every step so far went well
};

VOKPrivateFile::VOKPrivateFile() : _state(nullptr) {}

VOKPrivateFile::~VOKPrivateFile() {
  if (!_state) return;
  _state->ok = false;  // given up before Close: not the whole content
  Close();
}

bool VOKPrivateFile::Open(const char* path) {
  if (_state || !path || !*path) return false;
  std::wstring wide;
  if (!standalone_host::ToLongPath(path, wide)) return false;
  State* state = new (std::nothrow) State;
  if (!state) return false;
  // Never beside another run's work: a file of the area waits for it, a bounded time.
  if (state->step.Busy()) {
    delete state;
    return false;
  }
  state->path.swap(wide);
  // Not truncating yet: whatever is there is checked before it is changed. A device name (a
  // console, NUL) opens a device, which is not a disk file.
  state->file.reset(OpenForWriting(state->path));
  BY_HANDLE_FILE_INFORMATION info;
  bool ownerOnly = false;
  if (!state->file || ::GetFileType(state->file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(state->file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !standalone_host::OwnedByUser(state->file.get(), ownerOnly)) {
    delete state;
    return false;
  }
  // Once opened, what goes wrong removes the file: Append and Close then fail.
  LARGE_INTEGER start{};
  state->ok = ::SetFilePointerEx(state->file.get(), start, nullptr, FILE_BEGIN) && ::SetEndOfFile(state->file.get()) &&
              (ownerOnly || standalone_host::SetOwnerOnly(state->file.get(), false));
  _state = state;
  return true;
}

bool VOKPrivateFile::Append(const unsigned char* bytes, size_t length) {
  if (!_state || !_state->ok) return false;
  if (length > 0 && !bytes) _state->ok = false;
  while (_state->ok && length > 0) {
    const DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!::WriteFile(_state->file.get(), bytes, chunk, &written, nullptr) || written == 0) {
      _state->ok = false;
      break;
    }
    bytes += written;
    length -= written;
  }
  return _state->ok;
}

VOKPrivateFile::Result VOKPrivateFile::Close() {
  if (!_state) return Result::NotOpened;
  State* state = _state;
  _state = nullptr;
  const bool ok = state->ok;
  if (!ok) {
    // A partial file must not pass for the content: the file written, whatever is at its path now.
    FILE_DISPOSITION_INFO remove{TRUE};
    if (!::SetFileInformationByHandle(state->file.get(), FileDispositionInfo, &remove, sizeof remove)) {
      state->file.reset();
      ::DeleteFileW(state->path.c_str());
    }
  }
  delete state;
  return ok ? Result::Written : Result::NotWritten;
}

VOKPrivateFile::Result VOKPrivateFile::Write(const char* path, const unsigned char* bytes, size_t length) {
  if (!path || !*path || (length > 0 && !bytes)) return Result::NotOpened;
  VOKPrivateFile file;
  if (!file.Open(path)) return Result::NotOpened;
  file.Append(bytes, length);
  return file.Close();
}
