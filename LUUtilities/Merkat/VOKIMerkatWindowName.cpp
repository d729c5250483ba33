/*
 * Ties the window name interface to the object modeler. When the library is loaded, the static
 * entries at the end register the extension and the interface's meta class; the creation function
 * named there builds the extension through MakeInstance. The handle class casts an object to the
 * interface and holds the resulting reference.
 */
#include "VOKIMerkatWindowName.h"

#include "VOKDictionary.h"
#include "VOKEMerkatWindowName.h"

// {995CCC8E-9EEA-41DC-9C49-17141E009CF0}
const IID IID_VOKIMerkatWindowName = {0x995CCC8E, 0x9EEA, 0x41DC, {0x9C, 0x49, 0x17, 0x14, 0x1E, 0x00, 0x9C, 0xF0}};

// A constant initial value, in place before any dynamic initialisation, so MetaObject can be
// called by the static entries below, and from other files, while the library loads.
VOKMetaClass* VOKIMerkatWindowName::meta_object = nullptr;

VOKIMerkatWindowName::VOKIMerkatWindowName() : VOKBaseUnknown() {}
// The interface has no data of its own, so copying and moving concern only the base.
VOKIMerkatWindowName::VOKIMerkatWindowName(const VOKIMerkatWindowName& other) : VOKBaseUnknown(other) {}
VOKIMerkatWindowName::VOKIMerkatWindowName(VOKIMerkatWindowName&& other) noexcept : VOKBaseUnknown(std::move(other)) {}
VOKIMerkatWindowName::~VOKIMerkatWindowName() = default;
VOKIMerkatWindowName& VOKIMerkatWindowName::operator=(const VOKIMerkatWindowName& other) {
  VOKBaseUnknown::operator=(other);
  return *this;
}
VOKIMerkatWindowName& VOKIMerkatWindowName::operator=(VOKIMerkatWindowName&& other) noexcept {
  VOKBaseUnknown::operator=(std::move(other));
  return *this;
}

const IID& VOKIMerkatWindowName::ClassId() { return IID_VOKIMerkatWindowName; }
const char* VOKIMerkatWindowName::ClassName() { return "VOKIMerkatWindowName"; }

VOKMetaClass* VOKIMerkatWindowName::MetaObject() {
  // The meta class is created on the first call and reused afterwards. The dictionary entry is
  // made in the same branch, so later calls do not add it again.
  if (!meta_object) {
    meta_object = new VOKMetaClass(&IID_VOKIMerkatWindowName, "VOKIMerkatWindowName", VOKBaseUnknown::MetaObject(),
                                   nullptr, VOKTypeInterface);
    AddDictionary(IID_VOKIMerkatWindowName, CLSID_VOKMetaClass, "VOKIMerkatWindowName", "MetaObject", meta_object);
    meta_object->SetFWname("LumenSearch");
  }
  return meta_object;
}

VOKIMerkatWindowName_var::VOKIMerkatWindowName_var() = default;
// The cast already returns a new reference, or null, and the handle takes it over; an AddRef here
// would leave one reference too many.
VOKIMerkatWindowName_var::VOKIMerkatWindowName_var(VOKBaseUnknown* object) { Adopt(__CastTo(object)); }
VOKIMerkatWindowName_var::VOKIMerkatWindowName_var(const VOKBaseUnknown_var& other) {
  Adopt(__CastTo(other.GetPointer()));
}
// The source already has the right type, so the base copies it without a cast.
VOKIMerkatWindowName_var::VOKIMerkatWindowName_var(const VOKIMerkatWindowName_var& other)
    : VOKTypedVar<VOKIMerkatWindowName>(other) {}
VOKIMerkatWindowName_var::~VOKIMerkatWindowName_var() = default;
VOKIMerkatWindowName_var& VOKIMerkatWindowName_var::operator=(const VOKIMerkatWindowName_var& other) {
  VOKTypedVar<VOKIMerkatWindowName>::operator=(other);
  return *this;
}
VOKIMerkatWindowName_var& VOKIMerkatWindowName_var::operator=(VOKBaseUnknown* object) {
  Adopt(__CastTo(object));
  return *this;
}

VOKIMerkatWindowName* VOKIMerkatWindowName_var::__CastTo(VOKBaseUnknown* object) {
  return VOKTypedVar<VOKIMerkatWindowName>::__CastTo(object);
}

VOKBaseUnknown* CreateBOAVOKIMerkatWindowNameVOKEMerkatWindowName(VOKBaseUnknown* implementation,
                                                                  VOKBaseUnknown* outer) {
  return ToCreateBOA(implementation, outer, VOKEMerkatWindowName::MetaObject(), IID_VOKIMerkatWindowName,
                     &VOKEMerkatWindowName::MakeInstance);
}

namespace {
// Dictionary entries made at library load: frame windows offer the interface through the
// extension, and the interface's meta class can be found by its identifier.
VOKFillDictionary s_extensionEntry(VOKEMerkatWindowName::MetaObject(), VOKIMerkatWindowName::MetaObject(),
                                   &CreateBOAVOKIMerkatWindowNameVOKEMerkatWindowName, nullptr, 1);
VOKFillDictionary s_interfaceEntry(IID_VOKIMerkatWindowName, CLSID_VOKMetaClass, VOKIMerkatWindowName::MetaObject());
}  // namespace
