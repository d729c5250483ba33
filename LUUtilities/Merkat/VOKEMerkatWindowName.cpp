/*
 * Gives a frame window a name that is made up at the first request and then kept. GetWindowName
 * builds it from a counter shared by all instances, unless SetWindowName has stored one before.
 * Instances come from MakeInstance, which returns null when memory runs out.
 */
#include "VOKEMerkatWindowName.h"

#include <new>

int32_t VOKEMerkatWindowName::_windowCounter = 0;

VOKEMerkatWindowName::VOKEMerkatWindowName() : VOKIMerkatWindowName() {}
VOKEMerkatWindowName::~VOKEMerkatWindowName() = default;

VOKMetaClass* VOKEMerkatWindowName::MetaObject() {
  static VOKMetaClass* meta =
      fct_RetrieveMetaObject("VOKEMerkatWindowName", VOKTypeExtension, VOKIMerkatWindowName::MetaObject(),
                             "VOKFrmWindow", "LumenSearch", sizeof(VOKEMerkatWindowName));
  return meta;
}

VOKMetaClass* VOKEMerkatWindowName::GetMetaObject() const { return MetaObject(); }
const char* VOKEMerkatWindowName::IsA() const { return MetaObject()->GetClassName(); }
int VOKEMerkatWindowName::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }

VOKBaseUnknown* VOKEMerkatWindowName::MakeInstance() {
  VOKEMerkatWindowName* extension = new (std::nothrow) VOKEMerkatWindowName();
  if (extension) extension->_windowName = "";
  return extension;
}

HRESULT VOKEMerkatWindowName::GetWindowName(VOKUnicodeString& name) {
  // Empty means not named yet, so setting an empty name makes the next call generate one. The
  // first generated name is "Window_0"; names that were set use up no number.
  if (_windowName.IsEmpty()) {
    VOKUnicodeString number;
    number.BuildFromNum(static_cast<int>(_windowCounter), "%d");
    _windowName = VOKUnicodeString("Window_") + number;
    ++_windowCounter;
  }
  name = _windowName;
  return S_OK;
}

HRESULT VOKEMerkatWindowName::SetWindowName(const VOKUnicodeString& name) {
  _windowName = name;
  return S_OK;
}
