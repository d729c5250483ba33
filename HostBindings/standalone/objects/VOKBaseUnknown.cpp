/*
 * Gives host objects their reference count, their interface lookup and the handle that holds them.
 * An object starts with one reference, owned by its creator; once SetImpl ties an extension to an
 * implementation, counting is forwarded there, so the two live and die together. QueryInterface
 * leaves the search to VOKFindInterface, which may build an extension and hand it back through
 * AdoptExtension for the implementation to delete in its destructor. The handle takes a reference
 * for a pointer it is given, except in Adopt, which takes over one that is already held.
 */
#include "VOKBaseUnknown.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "VOKBaseUnknown_var.h"
#include "VOKDictionary.h"
#include "objects/HostObjectCount.h"

const IID IID_VOKBaseUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace standalone_host {
// Constant-initialized, so objects built by static constructors elsewhere are counted correctly
// whatever the order of initialization.
std::atomic<long> g_liveObjects{0};
void ObjectCreated() { ++g_liveObjects; }
void ObjectDestroyed() { --g_liveObjects; }
}  // namespace standalone_host

VOKBaseUnknown::VOKBaseUnknown() : _refCount(1), _implementation(nullptr) { standalone_host::ObjectCreated(); }
// A copy is a new object with a count of one, no implementation and no extensions: references to
// the source are not references to the copy.
VOKBaseUnknown::VOKBaseUnknown(const VOKBaseUnknown&) : VOKBaseUnknown() {}
VOKBaseUnknown::VOKBaseUnknown(VOKBaseUnknown&&) noexcept : VOKBaseUnknown() {}
// Assignment leaves the count, the implementation and the extensions alone, since they belong to
// the object's identity and not to its value.
VOKBaseUnknown& VOKBaseUnknown::operator=(const VOKBaseUnknown&) { return *this; }
VOKBaseUnknown& VOKBaseUnknown::operator=(VOKBaseUnknown&&) noexcept { return *this; }

VOKBaseUnknown::~VOKBaseUnknown() {
  // Extensions live as long as their implementation.
  std::vector<VOKBaseUnknown*> extensions;
  // Emptying the member first means nothing that runs during the deletes can find a dying
  // extension through it or disturb the loop.
  extensions.swap(_extensions);
  for (VOKBaseUnknown* extension : extensions) {
    // Without this, an AddRef or Release during the extension's destruction would be forwarded to
    // an object already half destroyed.
    extension->_implementation = nullptr;
    delete extension;
  }
  standalone_host::ObjectDestroyed();
}

HRESULT VOKBaseUnknown::QueryInterface(const IID& interfaceId, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  VOKBaseUnknown* found = VOKFindInterface(this, interfaceId);
  if (!found) return E_NOINTERFACE;
  // This reference is the caller's to release; on an extension it raises the implementation's
  // count.
  found->AddRef();
  *object = found;
  return S_OK;
}

ULONG VOKBaseUnknown::AddRef() {
  if (_implementation) return _implementation->AddRef();
  return ++_refCount;
}

ULONG VOKBaseUnknown::Release() {
  if (_implementation) return _implementation->Release();
  // The result is kept in a local because the members are gone once the object has deleted itself.
  ULONG left = --_refCount;
  if (left == 0) delete this;
  return left;
}

HRESULT VOKBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}
HRESULT VOKBaseUnknown::GetTypeInfo(unsigned int, unsigned long, void** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_NOTIMPL;
}
HRESULT VOKBaseUnknown::GetIDsOfNames(const IID&, char**, unsigned int, unsigned long, long*) { return E_NOTIMPL; }
HRESULT VOKBaseUnknown::Invoke(long, const IID&, unsigned long, unsigned short, void*, void*, void*, unsigned int*) {
  return E_NOTIMPL;
}

HRESULT VOKBaseUnknown::QueryInterface(const char* interfaceName, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  VOKMetaClass* meta = VOKFindMetaByName(interfaceName);
  if (!meta) return E_NOINTERFACE;
  return QueryInterface(meta->GetClassId(), object);
}

VOKMetaClass* VOKBaseUnknown::MetaObject() {
  // Created at first use and never deleted, so objects that end during static destruction can
  // still ask for their class.
  static VOKMetaClass* meta =
      new VOKMetaClass(&IID_VOKBaseUnknown, "VOKBaseUnknown", nullptr, nullptr, VOKTypeInterface);
  return meta;
}
const IID& VOKBaseUnknown::ClassId() { return IID_VOKBaseUnknown; }
const char* VOKBaseUnknown::ClassName() { return "VOKBaseUnknown"; }
VOKMetaClass* VOKBaseUnknown::GetMetaObject() const { return MetaObject(); }
const char* VOKBaseUnknown::IsA() const { return GetMetaObject()->GetClassName(); }
int VOKBaseUnknown::IsAKindOf(const char* className) const { return GetMetaObject()->IsAKindOf(className); }
VOKBaseUnknown* VOKBaseUnknown::GetImpl(int) const { return _implementation; }
void VOKBaseUnknown::SetImpl(VOKBaseUnknown* implementation) { _implementation = implementation; }
int VOKBaseUnknown::IsNull() const { return 0; }
int VOKBaseUnknown::IsEqual(VOKBaseUnknown* other) const {
  if (!other) return 0;
  // Both sides are reduced to their implementation first, so an object equals its own extensions,
  // and two extensions of one object equal each other.
  const VOKBaseUnknown* mine = _implementation ? _implementation : this;
  const VOKBaseUnknown* theirs = other->GetImpl() ? other->GetImpl() : other;
  return mine == theirs ? 1 : 0;
}
HRESULT VOKBaseUnknown::ChangeComponentState(int, int, const void*) { return S_OK; }

VOKBaseUnknown* VOKBaseUnknown::FindExtension(const IID& interfaceId) const {
  for (VOKBaseUnknown* extension : _extensions)
    if (extension->GetMetaObject()->IsAKindOf(interfaceId)) return extension;
  return nullptr;
}

void VOKBaseUnknown::AdoptExtension(VOKBaseUnknown* extension) {
  // Takes ownership without AddRef: a reference here would be forwarded to the implementation,
  // which would then keep itself alive.
  if (extension) _extensions.push_back(extension);
}

// ---- handles ----

void ThrowErrorNullVar(const char* className) {
  std::fprintf(stderr, "fatal: call through a null %s handle\n", className ? className : "object");
  std::fflush(stderr);
  std::abort();
}

VOKBaseUnknown_var::VOKBaseUnknown_var() : _pointer(nullptr) {}
VOKBaseUnknown_var::VOKBaseUnknown_var(VOKBaseUnknown* object) : _pointer(object) {
  if (_pointer) _pointer->AddRef();
}
VOKBaseUnknown_var::VOKBaseUnknown_var(const VOKBaseUnknown_var& other) : _pointer(other._pointer) {
  if (_pointer) _pointer->AddRef();
}
VOKBaseUnknown_var::VOKBaseUnknown_var(VOKBaseUnknown_var&& other) noexcept : _pointer(other._pointer) {
  // The reference moves with the pointer, so the count stays as it was and the emptied source
  // releases nothing.
  other._pointer = nullptr;
}
VOKBaseUnknown_var::~VOKBaseUnknown_var() {
  if (_pointer) _pointer->Release();
}
VOKBaseUnknown_var& VOKBaseUnknown_var::operator=(const VOKBaseUnknown_var& other) { return *this = other._pointer; }
VOKBaseUnknown_var& VOKBaseUnknown_var::operator=(VOKBaseUnknown_var&& other) noexcept {
  if (this != &other) {
    VOKBaseUnknown* old = _pointer;
    _pointer = other._pointer;
    other._pointer = nullptr;
    if (old) old->Release();
  }
  return *this;
}
VOKBaseUnknown_var& VOKBaseUnknown_var::operator=(VOKBaseUnknown* object) {
  // The new object is referenced before the old one is released: assigning a handle its own
  // pointer at count 1 goes 1, 2, 1 and not to 0.
  if (object) object->AddRef();
  VOKBaseUnknown* old = _pointer;
  _pointer = object;
  if (old) old->Release();
  return *this;
}
VOKBaseUnknown* VOKBaseUnknown_var::operator->() const {
  if (!_pointer) ThrowErrorNullVar("VOKBaseUnknown");
  return _pointer;
}
VOKBaseUnknown_var::operator VOKBaseUnknown*() const { return _pointer; }
int VOKBaseUnknown_var::operator!() const { return _pointer == nullptr; }
bool VOKBaseUnknown_var::operator==(const VOKBaseUnknown_var& other) const { return _pointer == other._pointer; }
bool VOKBaseUnknown_var::operator!=(const VOKBaseUnknown_var& other) const { return _pointer != other._pointer; }
VOKBaseUnknown* VOKBaseUnknown_var::GetPointer() const { return _pointer; }
void VOKBaseUnknown_var::Adopt(VOKBaseUnknown* object) {
  VOKBaseUnknown* old = _pointer;
  // The pointer is replaced before the release, because Release may run a destructor that reaches
  // this handle again.
  _pointer = object;
  if (old) old->Release();
}
