/*
 * Opens, makes, lists, describes and deletes directory entries on Windows by handle. Single
 * entries go through NtCreateFile with the directory's handle as root, whole paths through
 * CreateFileW, and both open a reparse point as itself. Describe supplies the facts the others
 * decide on: OpenEntry uses it to turn away links where a directory is required, and OpenParent to
 * prove by identity that it reached the right directory. Opened handles are given to the caller's
 * UniqueHandle, whose earlier content is dropped first.
 */
#include "files/windows/DirectoryHandles.h"

#include <winternl.h>

#include <cstring>

namespace standalone_host {

namespace {

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056L);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// CreateFileW opens a directory only with the backup flag; the reparse flag keeps it from going on
// to a link's target.
constexpr DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr size_t kBatchBytes = 64 * 1024;

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// The system's open relative to a directory handle; the Win32 calls only take whole paths.
NtCreateFileCall CreateRelative() {
  // Looked up once, on the first call, and kept for the life of the process. A failed lookup is
  // kept as null too, so callers must test the result.
  static const NtCreateFileCall call = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? ::GetProcAddress(ntdll, "NtCreateFile") : nullptr;
    return reinterpret_cast<NtCreateFileCall>(reinterpret_cast<void (*)()>(found));
  }();
  return call;
}

using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);

// The Win32 error that stands for an NTSTATUS.
DWORD ErrorOf(NTSTATUS status) {
  static const StatusToErrorCall call = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? ::GetProcAddress(ntdll, "RtlNtStatusToDosError") : nullptr;
    return reinterpret_cast<StatusToErrorCall>(reinterpret_cast<void (*)()>(found));
  }();
  return call ? call(status) : ERROR_GEN_FAILURE;
}

// FILETIME counts units of 100 nanoseconds, so 15000000 ticks past the subtracted epoch give 1
// second: the fraction is cut off. Times before 1970 come out negative.
long long UnixSeconds(const FILETIME& time) {
  const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (static_cast<long long>(ticks) - 116444736000000000LL) / 10000000LL;
}

EntryOpen OpenWide(const std::wstring& path, DWORD rights, UniqueHandle& handle) {
  handle.reset(::CreateFileW(path.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING, kOpenItself, nullptr));
  if (handle) return EntryOpen::Opened;
  const DWORD error = ::GetLastError();
  // A missing name or a missing directory on the way to it is Gone; any other error, such as
  // denied access, is Failed, so callers can treat a vanished entry as no error.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryOpen::Gone : EntryOpen::Failed;
}

// The directory above `child` by the path it has now (for volumes that cannot open by identity).
bool OpenAboveByPath(HANDLE child, UniqueHandle& handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD length = ::GetFinalPathNameByHandleW(child, path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    // When the path fits, the result is its length without the null; otherwise it is the size
    // needed, null included. The second attempt uses that size, and fails if a rename has made the
    // path longer still.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.assign(length + 1, L'\0');
    if (attempt == 1) return false;
  }
  const size_t last = path.find_last_of(L'\\');
  if (last == std::wstring::npos || last + 1 == path.size()) return false;  // a root has nothing above
  path.resize(last);
  if (!path.empty() && path.back() == L':') path += L'\\';  // the root of a drive keeps its separator
  return OpenWide(path, kListRights, handle) == EntryOpen::Opened;
}

}  // namespace

unsigned short HandleFacts::Mode() const {
  // The link test comes first because a junction carries the directory attribute as well. A
  // writable directory ends as 0x41FF (0x4000 with 0777), a read-only file as 0x8124 (0x8000 with
  // 0444).
  unsigned short mode = IsLink() ? 0xA000 : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0x4000 : 0x8000;
  mode |= 0444;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) mode |= 0222;
  if ((mode & 0xF000) == 0x4000) mode |= 0111;
  return mode;
}

// Fills `facts` only on success. The file index is unique only within its volume, so an identity
// needs both parts.
bool Describe(HANDLE handle, HandleFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  facts.identity.volume = info.dwVolumeSerialNumber;
  facts.identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  facts.attributes = info.dwFileAttributes;
  facts.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.modified = UnixSeconds(info.ftLastWriteTime);
  return true;
}

EntryOpen OpenPath(const std::string& path, DWORD rights, UniqueHandle& handle) {
  handle.reset();
  std::wstring wide;
  if (path.empty() || !ToLongPath(path, wide)) return EntryOpen::Failed;
  return OpenWide(wide, rights, handle);
}

EntryOpen OpenEntry(HANDLE directory, const std::string& name, DWORD rights, bool directoryOnly, UniqueHandle& handle) {
  handle.reset();
  std::wstring wide;
  NtCreateFileCall create = CreateRelative();
  // UNICODE_STRING holds its length in bytes as 16 bits: 32767 units make 65534 and fit, while
  // 32768 would wrap to 0.
  if (!create || !IsSingleEntryName(name.c_str()) || !ToWide(name, wide) || wide.size() > 32767)
    return EntryOpen::Failed;
  UNICODE_STRING unicodeName;
  // Points into `wide`, which must therefore stay alive and unchanged until the open has returned.
  unicodeName.Buffer = wide.data();
  unicodeName.Length = unicodeName.MaximumLength = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  // The name as listed, letter case included: a directory may tell names apart by case alone.
  InitializeObjectAttributes(&attributes, &unicodeName, 0, directory, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE opened = INVALID_HANDLE_VALUE;
  // Synchronous I/O requires the SYNCHRONIZE right, which is why it is added to whatever rights
  // the caller asks for.
  const ULONG options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                        (directoryOnly ? FILE_DIRECTORY_FILE : 0);
  const NTSTATUS result = create(&opened, rights | SYNCHRONIZE, &attributes, &status, nullptr, 0, kShareAll, FILE_OPEN,
                                 options, nullptr, 0);
  // An entry whose deletion is pending still has its name until the last handle closes, but it can
  // no longer be opened, so it counts as gone.
  if (result == kNameNotFound || result == kPathNotFound || result == kDeletePending) return EntryOpen::Gone;
  if (result == kNotADirectory) return EntryOpen::NotADirectory;
  // A negative NTSTATUS is a warning or an error. NtCreateFile reports through its result alone,
  // so the last error is set here for callers that read it; Gone and NotADirectory leave it as it
  // was.
  if (result < 0) {
    ::SetLastError(ErrorOf(result));  // the reason a caller may give
    return EntryOpen::Failed;
  }
  handle.reset(opened);
  // FILE_DIRECTORY_FILE alone is not enough: a junction opened as itself has the directory
  // attribute and passes it, so the opened entry is looked at again.
  if (directoryOnly) {
    HandleFacts facts;
    if (!Describe(handle.get(), facts)) return EntryOpen::Failed;
    if (!facts.IsDirectory()) {
      handle.reset();  // a link standing for a directory is no way in
      return EntryOpen::NotADirectory;
    }
  }
  return EntryOpen::Opened;
}

// Gives the error as its result and not through the last error, unlike OpenEntry. With
// FILE_OPEN_IF, `security` shapes only an entry that is made; one already there keeps its own
// access list, so the caller has to check it.
DWORD CreateEntry(HANDLE directory, const std::string& name, DWORD rights, DWORD share, ULONG disposition,
                  ULONG options, PSECURITY_DESCRIPTOR security, UniqueHandle& handle) {
  handle.reset();
  std::wstring wide;
  NtCreateFileCall create = CreateRelative();
  if (!create) return ERROR_PROC_NOT_FOUND;
  if (!IsSingleEntryName(name.c_str()) || !ToWide(name, wide) || wide.size() > 32767) return ERROR_INVALID_NAME;
  UNICODE_STRING unicodeName;
  unicodeName.Buffer = wide.data();
  unicodeName.Length = unicodeName.MaximumLength = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicodeName, 0, directory, security);
  IO_STATUS_BLOCK status{};
  HANDLE opened = INVALID_HANDLE_VALUE;
  const NTSTATUS result = create(
      &opened, rights | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
      options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (result == kNotADirectory || result == kFileIsADirectory) return ERROR_DIRECTORY;
  if (result < 0) return ErrorOf(result);
  handle.reset(opened);
  return ERROR_SUCCESS;
}

// Marks the entry for deletion; it goes once the handles to it are closed. A directory that still
// has entries is refused.
bool DeleteOpen(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
}

bool OpenParent(HANDLE child, const FileIdentity& parent, const std::string& name, UniqueHandle& handle) {
  handle.reset();
  HandleFacts childFacts;
  // OpenFileById below takes its volume from `child`, so an index from another volume would name
  // an unrelated file.
  if (!Describe(child, childFacts) || childFacts.identity.volume != parent.volume) return false;
  FILE_ID_DESCRIPTOR id;
  std::memset(&id, 0, sizeof(id));
  id.dwSize = sizeof(id);
  id.Type = FileIdType;
  id.FileId.QuadPart = static_cast<LONGLONG>(parent.file);
  handle.reset(::OpenFileById(child, &id, kListRights, kShareAll, nullptr, kOpenItself));
  if (!handle && !OpenAboveByPath(child, handle)) return false;
  HandleFacts facts;
  UniqueHandle entry;
  HandleFacts entryFacts;
  // Finding `parent` by identity does not prove that `child` is still in it: `child` may have been
  // moved while `parent` stayed. Opening `name` again and comparing identities settles that.
  if (Describe(handle.get(), facts) && facts.IsDirectory() && facts.identity == parent &&
      OpenEntry(handle.get(), name, FILE_READ_ATTRIBUTES, false, entry) == EntryOpen::Opened &&
      Describe(entry.get(), entryFacts) && entryFacts.identity == childFacts.identity)
    return true;
  handle.reset();  // moved away since: the directory is no longer the one above
  return false;
}

int DirectoryReader::Next(HANDLE directory, std::string& name) {
  name.clear();
  for (;;) {
    if (_ended) return 0;
    if (_offset < _filled) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(_buffer.data() + _offset);
      const size_t nameOffset = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
      if (_filled - _offset < nameOffset || entry->FileNameLength > _filled - _offset - nameOffset) return -1;
      // NextEntryOffset counts from the current entry, and 0 marks the last of the batch, where
      // jumping to _filled makes the next call fetch more. The step is taken before the name is
      // converted, so a name that fails is not met again.
      _offset = entry->NextEntryOffset == 0 ? _filled : _offset + entry->NextEntryOffset;
      if (!ToUtf8(std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t)), name) || name.empty())
        return -1;
      return 1;
    }
    if (_buffer.empty()) _buffer.resize(kBatchBytes);
    // The restart class begins at the first entry wherever an earlier listing left the handle.
    // Later batches go on from the position kept with the handle, so one listing needs the same
    // handle throughout.
    const FILE_INFO_BY_HANDLE_CLASS kind = _started ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
    _started = true;
    _offset = _filled = 0;
    if (!::GetFileInformationByHandleEx(directory, kind, _buffer.data(), static_cast<DWORD>(_buffer.size()))) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_NO_MORE_FILES && error != ERROR_FILE_NOT_FOUND) return -1;
      _ended = true;
      return 0;
    }
    // The call does not tell how many bytes it wrote, so the whole buffer counts as filled and the
    // 0 in NextEntryOffset ends the batch.
    _filled = _buffer.size();
  }
}

}  // namespace standalone_host
