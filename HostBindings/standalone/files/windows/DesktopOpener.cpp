// The shell's default action (no verb) on the file, in a normal window, with no
// owner window, parameters or working directory, not waited for.
#include "files/DesktopOpener.h"

// clang-format off
#include "common/windows/StandaloneWindows.h"
#include <shellapi.h>
// clang-format on

namespace standalone_host {

// The path is made absolute first: a bare name is then a file of the current directory, never a
// program the shell would look for on the search path.
HRESULT OpenWithDesktop(const std::string&, const std::u16string& path) {
  std::wstring given(path.begin(), path.end());
  DWORD length = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (length == 0) return E_FAIL;
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return E_FAIL;
  full.resize(length);
  // Above 32 is success.
  const INT_PTR result =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, nullptr, full.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32 ? S_OK : E_FAIL;
}

}  // namespace standalone_host
