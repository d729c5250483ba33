/*
 * Describes classes at run time, each record holding a name, an id and up to two parents, which
 * IsAKindOf follows to tell whether one class descends from another. fct_RetrieveMetaObject
 * creates the record for a name at the first request, keeps it in a locked registry and returns
 * the same pointer afterwards. Records built directly with the constructor do not enter that
 * registry.
 */
#include "VOKMetaClass.h"

#include <map>
#include <memory>
#include <mutex>

const CLSID CLSID_VOKMetaClass = {0x6a1f3c20, 0x51b4, 0x4e0b, {0x9d, 0x21, 0x3c, 0x6e, 0x7a, 0x10, 0x22, 0x01}};

namespace {

// A stable identifier for a class that has none of its own: FNV-1a of its name.
IID IdentifierFromName(const char* name) {
  // Two hashes with different starts and multipliers supply the 128 bits. Changing a constant
  // changes the id of every class identified by name.
  uint64_t h1 = 1469598103934665603ULL, h2 = 1099511628211ULL * 31;
  for (const char* p = name; p && *p; ++p) {
    h1 = (h1 ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
    h2 = (h2 ^ static_cast<unsigned char>(*p)) * 14029467366897019727ULL;
  }
  IID id;
  // An h1 of 0x1122334455667788 gives 0x11223344, 0x5566 and 0x7788; h2 fills the last eight
  // bytes, lowest byte first.
  id.Data1 = static_cast<uint32_t>(h1 >> 32);
  id.Data2 = static_cast<uint16_t>(h1 >> 16);
  id.Data3 = static_cast<uint16_t>(h1);
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<uint8_t>(h2 >> (8 * i));
  return id;
}

struct MetaRegistry {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<VOKMetaClass>> byName;
};

MetaRegistry& Registry() {
  static MetaRegistry* registry = new MetaRegistry;  // lives for the process, past static destruction
  return *registry;
}

}  // namespace

// The parents are kept as bare pointers and not owned, so they must outlive this record.
VOKMetaClass::VOKMetaClass(const IID* classId, const char* className, VOKMetaClass* baseMeta, VOKMetaClass* secondMeta,
                           int typeOfClass)
    : _classId(classId ? *classId : IdentifierFromName(className)),
      _className(className ? className : ""),
      _baseMeta(baseMeta),
      _secondMeta(secondMeta),
      _typeOfClass(typeOfClass) {}

VOKMetaClass::~VOKMetaClass() = default;

const IID& VOKMetaClass::GetClassId() const { return _classId; }
VOKMetaClass* VOKMetaClass::GetBaseMeta() const { return _baseMeta; }
VOKMetaClass* VOKMetaClass::GetSecondMeta() const { return _secondMeta; }
int VOKMetaClass::GetTypeOfClass() const { return _typeOfClass; }
const char* VOKMetaClass::GetLateType() const { return _lateType.c_str(); }
void VOKMetaClass::SetLateType(const char* lateType) { _lateType = lateType ? lateType : ""; }
const char* VOKMetaClass::GetFWname() const { return _framework.c_str(); }
void VOKMetaClass::SetFWname(const char* framework) { _framework = framework ? framework : ""; }
size_t VOKMetaClass::GetInstanceSize() const { return _instanceSize; }
void VOKMetaClass::SetInstanceSize(size_t size) { _instanceSize = size; }

int VOKMetaClass::IsAKindOf(const char* className) const {
  if (!className) return 0;
  // The loop climbs the first parents and recursion covers each second parent. A class counts as a
  // kind of itself, and the parent links must not form a circle, or the walk would not end.
  for (const VOKMetaClass* m = this; m; m = m->_baseMeta) {
    if (m->_className == className) return 1;
    if (m->_secondMeta && m->_secondMeta->IsAKindOf(className)) return 1;
  }
  return 0;
}

int VOKMetaClass::IsAKindOf(const IID& classId) const {
  for (const VOKMetaClass* m = this; m; m = m->_baseMeta) {
    if (m->_classId == classId) return 1;
    if (m->_secondMeta && m->_secondMeta->IsAKindOf(classId)) return 1;
  }
  return 0;
}

VOKMetaClass* fct_RetrieveMetaObject(const char* className, int typeOfClass, VOKMetaClass* baseMeta,
                                     const char* lateType, const char* framework, size_t instanceSize) {
  if (!className) return nullptr;
  MetaRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  std::unique_ptr<VOKMetaClass>& slot = registry.byName[className];
  // Only the first request for a name fills the record; later ones get it as it is, even if their
  // base class, late type or size differ.
  if (!slot) {
    slot.reset(new VOKMetaClass(nullptr, className, baseMeta, nullptr, typeOfClass));
    slot->SetLateType(lateType);
    slot->SetFWname(framework);
    slot->SetInstanceSize(instanceSize);
  }
  // The pointer stays valid after the lock is released, because the map owns the record separately
  // and entries are not removed.
  return slot.get();
}
