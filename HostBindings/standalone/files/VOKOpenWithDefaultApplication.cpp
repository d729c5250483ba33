// The desktop's default action on a file. Elsewhere than on Windows, the opener
// ("xdg-open") started directly with posix_spawnp: the path is one argument and
// no shell ever reads it. On Windows, the shell's default action on the file.
#include "VOKOpenWithDefaultApplication.h"

#ifdef _WIN32
// clang-format off
#include "common/windows/StandaloneWindows.h"
#include <shellapi.h>
// clang-format on
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "StandaloneHost.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace {

struct Observer {
  std::mutex lock;
  std::function<void(const std::string&)> callback;
};

Observer& TheObserver() {
  static Observer* observer = new Observer;
  return *observer;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUTF8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned long c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned long>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

#ifdef _WIN32

// The shell's default action (no verb) on the file, in a normal window, with no owner window,
// parameters or working directory, not waited for. The path is made absolute first: a bare name
// is then a file of the current directory, never a program the shell would look for on the
// search path.
HRESULT OpenInShell(const std::u16string& path) {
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

#else

struct SpawnActions {
  SpawnActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
  ~SpawnActions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawn_file_actions_t actions;
  bool ok;
};

// The opener, on the path as one argument, its standard input and output on /dev/null.
HRESULT SpawnOpener(std::string file) {
  // A relative path that starts with "-" must not be read as an option of the opener.
  if (file[0] != '/') file = "./" + file;

  // The opener does not write into our standard output, nor read our input.
  SpawnActions spawn;
  if (!spawn.ok || posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0) != 0)
    return E_FAIL;
  std::vector<char> program{'x', 'd', 'g', '-', 'o', 'p', 'e', 'n', '\0'};
  std::vector<char> argument(file.begin(), file.end());
  argument.push_back('\0');
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = -1;
  if (posix_spawnp(&child, program.data(), &spawn.actions, nullptr, argv, environ) != 0) return E_FAIL;
  // We do not wait for the application; a detached thread reaps the opener when it ends.
  try {
    std::thread([child] {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread: the opener stays a zombie until the process ends; nothing worse.
  }
  return S_OK;
}

#endif

}  // namespace

HRESULT VOKOpenWithDefaultApplication(const std::u16string& path) {
  try {
    std::string file = ToUTF8(path);
    if (file.empty() || file.find('\0') != std::string::npos) return E_FAIL;
    std::function<void(const std::string&)> observer;
    {
      Observer& o = TheObserver();
      std::lock_guard<std::mutex> guard(o.lock);
      observer = o.callback;
    }
    if (observer) {
      observer(file);
      return S_OK;
    }
#ifdef _WIN32
    return OpenInShell(path);
#else
    return SpawnOpener(std::move(file));
#endif
  } catch (...) {
    return E_FAIL;
  }
}

namespace VOKStandalone {
void SetDefaultApplicationObserver(std::function<void(const std::string& path)> observer) {
  Observer& o = TheObserver();
  std::lock_guard<std::mutex> guard(o.lock);
  o.callback = std::move(observer);
}
}  // namespace VOKStandalone
