// What the standalone host's Windows sources share: UTF-8 paths and texts
// turned into the UTF-16 the platform's calls take and back, owned handles and
// one-line error texts. Built only for Windows; not part of any interface.
#ifndef StandaloneWindows_h
#define StandaloneWindows_h

#ifdef _WIN32

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace standalone_host {

/** `text` (UTF-8) in UTF-16; false, with `wide` empty, when `text` is not valid UTF-8 or holds a NUL. */
inline bool ToWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.find('\0') != std::string_view::npos || text.size() > 0x7fffffff) return false;
  int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<size_t>(length));
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                            length) != length) {
    wide.clear();
    return false;
  }
  return true;
}

/** `wide` (UTF-16) in UTF-8; false, with `text` empty, when `wide` holds an unpaired surrogate. */
inline bool ToUtf8(std::wstring_view wide, std::string& text) {
  text.clear();
  if (wide.empty()) return true;
  if (wide.size() > 0x7fffffff) return false;
  int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                     0, nullptr, nullptr);
  if (length <= 0) return false;
  text.resize(static_cast<size_t>(length));
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(),
                            length, nullptr, nullptr) != length) {
    text.clear();
    return false;
  }
  return true;
}

/** The language of the system's texts that the messages ask for first: US English, the language
 * of every other line of the system; a system without those texts gives its user's. */
inline constexpr DWORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

/** The system's text of the error `code` on one line, without its closing period, in the first of
 * `languages` that the system has it in (0: the language the system chooses for the user); "error
 * N" when it has none. */
inline std::string ErrorTextIn(DWORD code, std::initializer_list<DWORD> languages) {
  std::string text;
  for (DWORD language : languages) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                          nullptr, code, language, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length > 0 && message) ToUtf8(std::wstring_view(message, length), text);
    if (message) ::LocalFree(message);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' || text.back() == '\n'))
      text.pop_back();
    if (!text.empty()) return text;
  }
  return "error " + std::to_string(code);
}

/** The system's text of the error `code` on one line, without its closing period: in US English
 * where the system has it, else in the user's language; "error N" when it has none. */
inline std::string ErrorText(DWORD code) { return ErrorTextIn(code, {kUsEnglish, 0}); }

/** Whether `c` separates the components of a Windows path. */
inline bool IsWideSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

/** `path` (UTF-8) as the system's calls take it at any length: in UTF-16, absolute and in its long
 * form ("\\?\C:\...", "\\?\UNC\server\share\..."). A path not yet in that form is made absolute
 * as the system would make it (from the current directory, "." and ".." resolved, "/" read as
 * "\"); a path given in the long form keeps its components as they are, but for its "/", which
 * become "\" (the long form takes "/" as part of a name, which no name may hold); a device path
 * ("\\.\NUL", or a device name that the system maps to one) stays in the form the system gives it.
 * False, with `wide` empty, when `path` is empty, holds a NUL or is not valid UTF-8. */
inline bool ToLongPath(std::string_view path, std::wstring& wide) {
  wide.clear();
  std::wstring given;
  if (path.empty() || !ToWide(path, given)) return false;
  auto prefixed = [](const std::wstring& p, wchar_t mark) {
    return p.size() >= 4 && IsWideSeparator(p[0]) && IsWideSeparator(p[1]) && p[2] == mark && IsWideSeparator(p[3]);
  };
  if (prefixed(given, L'?')) {
    wide = L"\\\\?\\";
    for (size_t i = 4; i < given.size(); ++i) wide += given[i] == L'/' ? L'\\' : given[i];
    return true;
  }
  if (prefixed(given, L'.')) {
    wide = std::move(given);
    return true;
  }
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0;; ++attempt) {
    const DWORD length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || attempt == 3) return false;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.assign(length + 1, L'\0');
  }
  if (prefixed(full, L'?') || prefixed(full, L'.')) {
    wide = std::move(full);
  } else if (full.size() >= 2 && IsWideSeparator(full[0]) && IsWideSeparator(full[1])) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);  // a share
  } else if (full.size() >= 3 && full[1] == L':' && IsWideSeparator(full[2])) {
    wide = L"\\\\?\\" + full;
  } else {
    wide = std::move(full);  // no form the long one has a name for
  }
  return true;
}

/** A handle closed when it goes away (INVALID_HANDLE_VALUE and null are no handle). */
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : _handle(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : _handle(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return _handle; }
  explicit operator bool() const { return _handle != nullptr && _handle != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = _handle;
    _handle = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (*this) ::CloseHandle(_handle);
    _handle = handle;
  }

 private:
  HANDLE _handle = INVALID_HANDLE_VALUE;
};

/** errno set to the nearest meaning of the system's error `code`, for the messages that give the
 * system's reason in the same words on every system. */
inline void SetErrnoFrom(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      errno = 0;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      errno = EINVAL;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    default:
      errno = EIO;
      break;
  }
}

/** The user this process runs as (its token's user); null when the system does not say. Read once. */
inline PSID UserSid() {
  static const std::vector<BYTE> user = [] {
    std::vector<BYTE> buffer;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size >= sizeof(TOKEN_USER)) {
      buffer.resize(size);
      if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
    }
    ::CloseHandle(token);
    return buffer;
  }();
  return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

/** An owner-only security descriptor, for a file or directory being made: the user as its owner,
 * and a protected access list that grants the user alone full control (for a directory, inherited
 * by what is made in it). */
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(bool directory) {
    PSID user = UserSid();
    if (!user) return;
    _acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user));
    PACL acl = reinterpret_cast<PACL>(_acl.data());
    _ok = ::InitializeAcl(acl, static_cast<DWORD>(_acl.size()), ACL_REVISION) &&
          ::AddAccessAllowedAceEx(acl, ACL_REVISION, directory ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0,
                                  FILE_ALL_ACCESS, user) &&
          ::InitializeSecurityDescriptor(&_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
          ::SetSecurityDescriptorOwner(&_descriptor, user, FALSE) &&
          ::SetSecurityDescriptorDacl(&_descriptor, TRUE, acl, FALSE) &&
          ::SetSecurityDescriptorControl(&_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    _attributes.nLength = sizeof _attributes;
    _attributes.lpSecurityDescriptor = &_descriptor;
    _attributes.bInheritHandle = FALSE;
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  /** For CreateFileW and CreateDirectoryW; null when it could not be made. */
  SECURITY_ATTRIBUTES* Attributes() { return _ok ? &_attributes : nullptr; }
  /** The access list alone; null when it could not be made. */
  PACL Acl() { return _ok ? reinterpret_cast<PACL>(_acl.data()) : nullptr; }

 private:
  std::vector<BYTE> _acl;
  SECURITY_DESCRIPTOR _descriptor{};
  SECURITY_ATTRIBUTES _attributes{};
  bool _ok = false;
};

/** Whether the open file or directory `handle` belongs to the user; `ownerOnly` tells whether its
 * access list grants nobody else anything. False when its security cannot be read. */
inline bool OwnedByUser(HANDLE handle, bool& ownerOnly) {
  ownerOnly = false;
  PSID user = UserSid();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!user || ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                 nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool own = owner && ::IsValidSid(owner) && ::EqualSid(owner, user);
  // No access list at all grants everyone everything; an allowing entry for anyone else is access.
  ownerOnly = dacl != nullptr;
  for (DWORD i = 0; ownerOnly && dacl && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) {
      ownerOnly = false;
      break;
    }
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    ownerOnly = header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                ::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, user);
  }
  ::LocalFree(descriptor);
  return own;
}

/** Gives the open file or directory `handle` (opened with WRITE_DAC) the owner-only access list. */
inline bool SetOwnerOnly(HANDLE handle, bool directory) {
  OwnerOnlySecurity security(directory);
  return security.Acl() &&
         ::SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                           nullptr, nullptr, security.Acl(), nullptr) == ERROR_SUCCESS;
}

/** The path the system gives the open `handle` ("\\?\C:\..."); false when it gives none. */
inline bool FinalPath(HANDLE handle, std::wstring& path) {
  path.assign(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) break;
    if (length < path.size()) {
      path.resize(length);
      return true;
    }
    path.assign(length + 1, L'\0');
  }
  path.clear();
  return false;
}

}  // namespace standalone_host

#endif  // _WIN32
#endif
