/*
 * Keeps the process-wide tables of class records, extension creators and component factories, and
 * answers lookups from them. VOKFillDictionary objects enter records when constructed and take
 * them out when destroyed, while those from AddDictionary stay. VOKFindInterface tries the object
 * itself, then the extensions it already has, then a registered creator, whose result the
 * implementation adopts. VOKInstantiateComponent finds a factory by name and queries the new
 * object for the wanted interface. One lock covers the tables, and it is released before a creator
 * or factory runs.
 */
#include "VOKDictionary.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct ExtensionEntry {
  int id;
  VOKMetaClass* implementationMeta;
  VOKMetaClass* interfaceMeta;
  VOKCreateBOAFunction create;
};

struct MetaEntry {
  int id;
  IID classId;
  std::string name;
  VOKMetaClass* meta;
};

struct Dictionary {
  // Recursive, so code running under the lock may enter the dictionary again on the same thread
  // without blocking itself.
  std::recursive_mutex lock;
  int nextId = 1;
  std::vector<ExtensionEntry> extensions;
  std::vector<MetaEntry> metas;
  std::map<std::string, VOKComponentFactory> components;
};

Dictionary& TheDictionary() {
  static Dictionary* dictionary = new Dictionary;  // outlives the static entries that remove themselves
  return *dictionary;
}

}  // namespace

void AddDictionary(const IID& classId, const CLSID&, const char* name, const char*, VOKMetaClass* meta) {
  Dictionary& d = TheDictionary();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  // Id 0 marks an entry that belongs to no VOKFillDictionary: nextId starts at 1, so their
  // destructors pass it by.
  d.metas.push_back({0, classId, name ? name : "", meta});
}

VOKMetaClass* VOKFindMetaByName(const char* name) {
  if (!name) return nullptr;
  Dictionary& d = TheDictionary();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  // The first match in order of entry wins, so a later record with the same name stays hidden
  // until the earlier one is removed.
  for (const MetaEntry& entry : d.metas)
    if (entry.meta && entry.name == name) return entry.meta;
  return nullptr;
}

VOKMetaClass* VOKFindMetaById(const IID& classId) {
  Dictionary& d = TheDictionary();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  for (const MetaEntry& entry : d.metas)
    if (entry.meta && entry.classId == classId) return entry.meta;
  return nullptr;
}

VOKFillDictionary::VOKFillDictionary(VOKMetaClass* implementationMeta, VOKMetaClass* interfaceMeta,
                                     VOKCreateBOAFunction create, VOKCreateBOAFunction, int) {
  Dictionary& d = TheDictionary();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  // The number ties the table record to this object, so that the destructor can find it after
  // other entries have come and gone.
  _entry = d.nextId++;
  d.extensions.push_back({_entry, implementationMeta, interfaceMeta, create});
}

VOKFillDictionary::VOKFillDictionary(const IID& classId, const CLSID&, VOKMetaClass* interfaceMeta) {
  Dictionary& d = TheDictionary();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  _entry = d.nextId++;
  d.metas.push_back({_entry, classId, interfaceMeta ? interfaceMeta->GetClassName() : "", interfaceMeta});
}

VOKFillDictionary::~VOKFillDictionary() {
  Dictionary& d = TheDictionary();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  // Both tables are searched, since _entry does not tell which constructor made the record; erase
  // gives the next position, so the loop does not step past it.
  for (auto it = d.extensions.begin(); it != d.extensions.end();)
    it = it->id == _entry ? d.extensions.erase(it) : it + 1;
  for (auto it = d.metas.begin(); it != d.metas.end();) it = it->id == _entry ? d.metas.erase(it) : it + 1;
}

VOKBaseUnknown* ToCreateBOA(VOKBaseUnknown* implementation, VOKBaseUnknown*, VOKMetaClass*, const IID&,
                            VOKMakeInstanceFunction makeInstance) {
  if (!implementation || !makeInstance) return nullptr;
  VOKBaseUnknown* extension = makeInstance();
  if (!extension) return nullptr;
  // From here on the extension's AddRef and Release go to the implementation, so its own starting
  // count no longer decides when it ends.
  extension->SetImpl(implementation);
  return extension;
}

VOKBaseUnknown* VOKFindInterface(VOKBaseUnknown* object, const IID& interfaceId) {
  if (!object) return nullptr;
  // A query made on an extension starts again from its implementation, so extensions hang on one
  // object and do not form chains.
  VOKBaseUnknown* implementation = object->GetImpl() ? object->GetImpl() : object;
  if (implementation->GetMetaObject()->IsAKindOf(interfaceId)) return implementation;
  if (VOKBaseUnknown* kept = implementation->FindExtension(interfaceId)) return kept;

  Dictionary& d = TheDictionary();
  VOKCreateBOAFunction create = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    for (const ExtensionEntry& entry : d.extensions) {
      if (!entry.implementationMeta || !entry.create) continue;
      // An entry offers the id if its interface class, or the extension class itself, has the id
      // anywhere among its parents.
      bool offers = (entry.interfaceMeta && entry.interfaceMeta->IsAKindOf(interfaceId)) ||
                    entry.implementationMeta->IsAKindOf(interfaceId);
      // The late type names the class being extended; since parents count too, an extension
      // registered for a base class also serves classes derived from it.
      if (offers && implementation->IsAKindOf(entry.implementationMeta->GetLateType())) {
        create = entry.create;
        break;
      }
    }
  }
  if (!create) return nullptr;
  // Called outside the lock, so a slow creator does not hold up lookups on other threads.
  VOKBaseUnknown* extension = create(implementation, object);
  if (!extension) return nullptr;
  // Once adopted, the extension is found by FindExtension, so a repeated query for an id its class
  // answers to returns the same object.
  implementation->AdoptExtension(extension);
  return extension;
}

HRESULT VOKInstantiateComponent(const char* className, const IID& interfaceId, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!className) return E_FAIL;
  VOKComponentFactory factory = nullptr;
  {
    Dictionary& d = TheDictionary();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    auto it = d.components.find(className);
    if (it != d.components.end()) factory = it->second;
  }
  if (!factory) return E_FAIL;
  VOKBaseUnknown* component = factory();
  if (!component) return E_OUTOFMEMORY;
  HRESULT hr = component->QueryInterface(interfaceId, out);
  // After a successful query the count goes from 2 to 1; after a failed one it goes from 1 to 0
  // and the component is deleted.
  component->Release();  // the caller's reference is the one the query gave
  return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

VOKComponentFactory VOKRegisterComponent(const char* className, VOKComponentFactory factory) {
  if (!className) return nullptr;
  Dictionary& d = TheDictionary();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  auto it = d.components.find(className);
  // Returning the previous factory lets a caller put it back later; passing a null factory removes
  // the entry.
  VOKComponentFactory replaced = it != d.components.end() ? it->second : nullptr;
  if (factory)
    d.components[className] = factory;
  else if (it != d.components.end())
    d.components.erase(it);
  return replaced;
}

void VOKUnregisterComponent(const char* className) {
  if (!className) return;
  Dictionary& d = TheDictionary();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  d.components.erase(className);
}
