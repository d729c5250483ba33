// The connected providers of the standalone host: whatever a program or test staged.
#include "VOKAdpConnectionServices.h"

#include <mutex>
#include <new>

#include "StandaloneHost.h"

namespace {

struct Providers {
  std::mutex lock;
  std::vector<std::string> names;
};

Providers& TheProviders() {
  // Allocated once on first use and never deleted, so the list and its lock outlive static
  // destruction.
  static Providers* providers = new Providers;
  return *providers;
}

}  // namespace

namespace VOKStandalone {

void SetConnectedProviders(const std::vector<std::string>& providers) {
  Providers& p = TheProviders();
  std::lock_guard<std::mutex> guard(p.lock);
  // Replaces the whole list rather than adding to it; an empty vector clears it.
  p.names = providers;
}

void ClearConnectedProviders() { SetConnectedProviders({}); }

}  // namespace VOKStandalone

HRESULT VOKAdpConnectionServices::GetConnectedProviders(VOKListValVOKString& providers) {
  try {
    providers.RemoveAll();
    Providers& p = TheProviders();
    // Held through the whole copy, so a concurrent SetConnectedProviders cannot change the names
    // mid-loop.
    std::lock_guard<std::mutex> guard(p.lock);
    for (const std::string& name : p.names) providers.Append(VOKString(name.c_str()));
    return S_OK;
  } catch (const std::bad_alloc&) {
    // Drops names already appended, so a failed call leaves no partial list.
    providers.RemoveAll();
    return E_OUTOFMEMORY;
  }
}
