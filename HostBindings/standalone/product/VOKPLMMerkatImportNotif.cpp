#include "VOKPLMMerkatImportNotif.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

VOK_DEFINE_CLASS_META(VOKPLMMerkatImportNotif, VOKNotification, VOKTypeComponent, "VOKNull", "LUWebViewer")

namespace {

constexpr size_t kLargeText = 16u << 20;

#ifdef _WIN32

// No advice here: the copy faults its pages in itself, with the same content.
template <class Work>
void PrepareForCopy(const char*, size_t, Work meanwhile) {
  meanwhile();
}

#else

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

constexpr uintptr_t kLargePage = 2u << 20;

// An archive's text is tens of megabytes, copied into fresh memory: faulting that in
// page by page costs more than the copy. Ask for large pages and fault them in on a few
// threads beforehand, while `meanwhile` runs here. Advice only: the content is untouched
// and a refusal changes nothing.
template <class Work>
void PrepareForCopy(const char* buffer, size_t length, Work meanwhile) {
  uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + length) & ~(kLargePage - 1);
  if (end <= begin) {
    meanwhile();
    return;
  }
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  const size_t parts = std::max<size_t>(1, std::min<size_t>(4, std::thread::hardware_concurrency()));
  const uintptr_t chunk = (((end - begin) / parts) + kLargePage - 1) & ~(kLargePage - 1);
  std::vector<std::thread> helpers;
  try {
    for (uintptr_t at = begin; at < end; at += chunk) {
      size_t size = static_cast<size_t>(std::min(chunk, end - at));
      helpers.emplace_back([at, size] { ::madvise(reinterpret_cast<void*>(at), size, MADV_POPULATE_WRITE); });
    }
  } catch (...) {
    // No thread to spare: the copy faults the rest in itself.
  }
  meanwhile();
  for (std::thread& helper : helpers) helper.join();
}

#endif

}  // namespace

VOKPLMMerkatImportNotif::VOKPLMMerkatImportNotif(const VOKUnicodeString& merkatID, const VOKUnicodeString& hexText,
                                                 VOKPLMMerkatExtension::Enum kind)
    : _merkatID(merkatID), _hexText(hexText), _kind(kind) {}

VOKPLMMerkatImportNotif::VOKPLMMerkatImportNotif(const VOKUnicodeString& merkatID, VOKUnicodeString&& hexText,
                                                 VOKPLMMerkatExtension::Enum kind)
    : _merkatID(merkatID), _hexText(std::move(hexText)), _kind(kind) {}

VOKPLMMerkatImportNotif::~VOKPLMMerkatImportNotif() = default;

HRESULT VOKPLMMerkatImportNotif::GetMerkatID(VOKUnicodeString& merkatID) const {
  if (_failing == Accessor::MerkatID) return E_FAIL;
  merkatID = _merkatID;
  return S_OK;
}

HRESULT VOKPLMMerkatImportNotif::GetURL(VOKUnicodeString& hexText) const {
  if (_failing == Accessor::URL) return E_FAIL;
  const size_t length = _hexText.GetLengthInByte();
  if (length >= kLargeText && &hexText != &_hexText) {
    hexText = "";
    hexText.Reserve(length);
    // The reader asks for the length in characters next: learn it once, here, while the
    // pages come in; the copy carries what was learnt.
    PrepareForCopy(hexText.ConvertToChar(), length, [this] { (void)_hexText.GetLengthInChar(); });
  }
  hexText = _hexText;
  return S_OK;
}

HRESULT VOKPLMMerkatImportNotif::GetURLText(const VOKUnicodeString*& hexText) const {
  hexText = nullptr;
  if (_failing == Accessor::URL) return E_FAIL;
  hexText = &_hexText;
  return S_OK;
}

HRESULT VOKPLMMerkatImportNotif::GetFileExtension(VOKPLMMerkatExtension::Enum& kind) const {
  if (_failing == Accessor::FileExtension) return E_FAIL;
  kind = _kind;
  return S_OK;
}

void VOKPLMMerkatImportNotif::SetFailingAccessor(Accessor accessor) { _failing = accessor; }
