#include "VOKPLMMerkatImportNotif.h"

#include <utility>

#include "platform/Platform.h"

VOK_DEFINE_CLASS_META(VOKPLMMerkatImportNotif, VOKNotification, VOKTypeComponent, "VOKNull", "LUWebViewer")

namespace {

constexpr size_t kLargeText = 16u << 20;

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
    standalone_host::platform::PrepareForCopy(hexText.ConvertToChar(), length,
                                              [this] { (void)_hexText.GetLengthInChar(); });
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
