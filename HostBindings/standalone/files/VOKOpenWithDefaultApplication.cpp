// The desktop's default action on a file: the path handed on to the platform's
// opener (files/DesktopOpener.h), or to the observer that tests set.
#include "VOKOpenWithDefaultApplication.h"

#include <functional>
#include <mutex>
#include <string>

#include "StandaloneHost.h"
#include "files/DesktopOpener.h"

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
    return standalone_host::OpenWithDesktop(file, path);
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
