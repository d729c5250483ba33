// What the standalone host's Windows sources share: UTF-8 paths and texts
// turned into the UTF-16 the platform's calls take and back, owned handles and
// one-line error texts. Built only for Windows; not part of any interface.
#ifndef StandaloneWindows_h
#define StandaloneWindows_h

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <string_view>

namespace vok_standalone {

/** `text` (UTF-8) in UTF-16; false, with `wide` empty, when `text` is not valid UTF-8 or holds a NUL. */
inline bool ToWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.find('\0') != std::string_view::npos || text.size() > 0x7fffffff) return false;
  int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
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

/** The system's text of the error `code` on one line, without its closing period ("error N" when
 * the system has none). */
inline std::string ErrorText(DWORD code) {
  wchar_t* message = nullptr;
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                  nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0 && message) ToUtf8(std::wstring_view(message, length), text);
  if (message) ::LocalFree(message);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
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

}  // namespace vok_standalone

#endif  // _WIN32
#endif
