/*
 * Carries an import's ID, text and kind, set at construction, to the receiver of the notification.
 * Each getter assigns its value to the caller's variable and returns S_OK, unless
 * SetFailingAccessor has selected it: then it returns E_FAIL and leaves that variable untouched.
 */
#include "VOKPLMMerkatImportNotif.h"

#include <utility>

VOK_DEFINE_CLASS_META(VOKPLMMerkatImportNotif, VOKNotification, VOKTypeComponent, "VOKNull", "LUWebViewer")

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
  // The URL handed out is the constructor's `hexText`, passed on without conversion or checking.
  hexText = _hexText;
  return S_OK;
}

HRESULT VOKPLMMerkatImportNotif::GetFileExtension(VOKPLMMerkatExtension::Enum& kind) const {
  if (_failing == Accessor::FileExtension) return E_FAIL;
  kind = _kind;
  return S_OK;
}

// Holds one choice at a time: a later call replaces the earlier one.
void VOKPLMMerkatImportNotif::SetFailingAccessor(Accessor accessor) { _failing = accessor; }
