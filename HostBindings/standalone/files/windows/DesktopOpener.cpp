// The shell's default action (no verb) on the file, in a normal window, with no
// owner window, parameters or working directory, not waited for.
#include "files/DesktopOpener.h"

// clang-format off
#include "common/windows/StandaloneWindows.h"
#include <shellapi.h>
// clang-format on

#include <objbase.h>

#include <thread>

namespace standalone_host {

namespace {

// The shell's call in a single-threaded apartment of COM, as the shell asks of its callers (it
// may hand the file to an extension it starts through COM), initialised for the call and given
// up after it. A thread already in the multithreaded apartment (the application's choice) keeps
// it: the call then runs on a thread of its own, in an apartment of its own.
bool ShellOpen(const std::wstring& file) {
  auto open = [&file] {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Complete before the call returns: the thread that made it may end right after.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Above 32 is success.
    return ::ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
  };
  auto inApartment = [&open] {
    const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (initialised == RPC_E_CHANGED_MODE) return -1;
    const bool opened = open();
    if (SUCCEEDED(initialised)) ::CoUninitialize();
    return opened ? 1 : 0;
  };
  const int here = inApartment();
  if (here >= 0) return here == 1;
  int there = 0;
  try {
    std::thread helper([&] { there = inApartment(); });
    helper.join();
  } catch (...) {
    return false;  // no thread to spare
  }
  return there == 1;
}

}  // namespace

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
  return ShellOpen(full) ? S_OK : E_FAIL;
}

}  // namespace standalone_host
