// The standalone product structure: occurrences, PLM objects, representation
// occurrences with their instances, references and loaded data, the load-mode
// service, and the controls that stage them with the editor's selection.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "PLMIRepresentationsLoadModeServices.h"
#include "StandaloneHost.h"
#include "VOKDictionary.h"
#include "VOKDocument.h"
#include "VOKFrmEditor.h"
#include "VOKIAdpPLMIdentificator.h"
#include "VOKILinkableObject.h"
#include "VOKIPLMComponent.h"
#include "VOKIPLMNavEntity.h"
#include "VOKIPLMNavOccurrence.h"
#include "VOKIPLMNavRepInstance.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKIPsiRepRefDataAccess.h"
#include "VOKIPsiRepresentationReference.h"
#include "common/StandIns.h"

namespace standalone_host {

/** An object of no navigation kind: a picked face. */
class VOKStandalonePlainObject : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKStandalonePlainObject)
 public:
  VOKStandalonePlainObject() = default;
};
VOK_DEFINE_CLASS_META(VOKStandalonePlainObject, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "StandaloneHost")

/** Hands out `object` as a new reference (null stays null). */
HRESULT HandOut(const VOKBaseUnknown_var& object, VOKBaseUnknown*& out) {
  // The pointer read from the handle is borrowed, so the AddRef is what gives the receiver a
  // reference of its own to release. A null object also answers S_OK, so a caller has to test the
  // pointer and not just the result.
  out = object.GetPointer();
  if (out) out->AddRef();
  return S_OK;
}

// ---- identification ----

class VOKStandaloneIdentificator : public VOKIAdpPLMIdentificator {
  VOK_DECLARE_META(VOKStandaloneIdentificator)
 public:
  explicit VOKStandaloneIdentificator(const std::string& physicalId) : _physicalId(physicalId) {}
  HRESULT GetPhysicalId(VOKUnicodeString& physicalId) override {
    physicalId = VOKUnicodeString(_physicalId.c_str(), static_cast<int>(_physicalId.size()));
    return S_OK;
  }

 private:
  // A copy of the id, so an identificator stays usable after the entity that made it is gone.
  std::string _physicalId;
};
VOK_DEFINE_CLASS_META(VOKStandaloneIdentificator, VOKIAdpPLMIdentificator, VOKTypeComponent, "VOKNull",
                      "StandaloneHost")

// ---- PLM objects: an entity, and a component through an extension ----

class VOKStandaloneEntity : public VOKIPLMNavEntity {
  VOK_DECLARE_META(VOKStandaloneEntity)
 public:
  VOKStandaloneEntity() = default;

  // Walks the asked names in order and appends the values of each matching attribute to one flat
  // list. With V_usage staged as {"3DPart"}, asking for V_usage appends "3DPart"; asking for it
  // twice appends it twice. An unknown name adds nothing and is no error. `values` is not emptied
  // first, and running out of memory midway leaves what was already appended.
  HRESULT GetAttributesValues(const VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values) override {
    try {
      // These lists count from 1, so the last index is Size() itself.
      for (int i = 1; i <= names.Size(); ++i)
        for (const auto& attribute : attributes)
          if (names[i] == attribute.first.c_str())
            for (const std::string& value : attribute.second) values.Append(VOKUnicodeString(value.c_str()));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  /** A fresh identificator per query: one the receiver forgets to release stays counted. */
  HRESULT GetIdentificator(VOKIAdpPLMIdentificator*& identificator) {
    identificator = new (std::nothrow) VOKStandaloneIdentificator(plmId);
    return identificator ? S_OK : E_OUTOFMEMORY;
  }

  // Pairs in a vector rather than a map: the staged order is kept, and a name staged twice
  // contributes the values of both entries.
  std::vector<std::pair<std::string, std::vector<std::string>>> attributes;
  std::string plmId;
};
VOK_DEFINE_CLASS_META(VOKStandaloneEntity, VOKIPLMNavEntity, VOKTypeComponent, "VOKNull", "StandaloneHost")

class VOKStandaloneEComponent : public VOKIPLMComponent {
  VOK_DECLARE_META(VOKStandaloneEComponent)
 public:
  VOKStandaloneEComponent() = default;
  // The extension holds no data; it forwards to the entity it extends, found through GetImpl().
  // The cast is unchecked and relies on this extension being declared for VOKStandaloneEntity
  // alone. The output is nulled first so that the E_FAIL path leaves no stale pointer.
  HRESULT GetAdpIdentificator(VOKIAdpPLMIdentificator*& identificator) override {
    identificator = nullptr;
    VOKStandaloneEntity* entity = static_cast<VOKStandaloneEntity*>(GetImpl());
    return entity ? entity->GetIdentificator(identificator) : E_FAIL;
  }
  static VOKBaseUnknown* MakeInstance() { return new (std::nothrow) VOKStandaloneEComponent; }
};
VOK_DEFINE_CLASS_META(VOKStandaloneEComponent, VOKIPLMComponent, VOKTypeExtension, "VOKStandaloneEntity",
                      "StandaloneHost")

VOKBaseUnknown* CreateBOAVOKIPLMComponentVOKStandaloneEComponent(VOKBaseUnknown* implementation,
                                                                 VOKBaseUnknown* outer) {
  return ToCreateBOA(implementation, outer, VOKStandaloneEComponent::MetaObject(), IID_VOKIPLMComponent,
                     &VOKStandaloneEComponent::MakeInstance);
}

// ---- representations ----

class VOKStandaloneLoadedData : public VOKILinkableObject {
  VOK_DECLARE_META(VOKStandaloneLoadedData)
 public:
  VOKStandaloneLoadedData() = default;
  // Unlike the getters built on HandOut, this returns a borrowed pointer: no reference is added,
  // and it is good only while the handle keeps the document. The cast is unchecked, so `document`
  // must hold nothing but a VOKDocument.
  VOKDocument* GetDocument() override { return static_cast<VOKDocument*>(document.GetPointer()); }
  VOKBaseUnknown_var document;
};
VOK_DEFINE_CLASS_META(VOKStandaloneLoadedData, VOKILinkableObject, VOKTypeComponent, "VOKNull", "StandaloneHost")

class VOKStandaloneRepReference : public VOKIPsiRepresentationReference {
  VOK_DECLARE_META(VOKStandaloneRepReference)
 public:
  VOKStandaloneRepReference() = default;
  HRESULT GetRepType(VOKUnicodeString& name) override {
    name = VOKUnicodeString(typeName.c_str());
    return S_OK;
  }
  unsigned char Is3DShape() override { return shapeByte; }
  // A reference without loaded data answers S_OK with a null pointer; E_FAIL comes only from the
  // extension, when it has no implementation behind it.
  HRESULT GetLoadedData(VOKBaseUnknown*& data) { return HandOut(loadedData, data); }

  std::string typeName;
  // Is3DShape() returns this byte as it was staged, so a value other than 0 or 1 reaches the
  // caller unchanged.
  unsigned char shapeByte = 0;
  VOKBaseUnknown_var loadedData;  // a VOKStandaloneLoadedData, or null when not loaded
};
VOK_DEFINE_CLASS_META(VOKStandaloneRepReference, VOKIPsiRepresentationReference, VOKTypeComponent, "VOKNull",
                      "StandaloneHost")

class VOKStandaloneERepRefDataAccess : public VOKIPsiRepRefDataAccess {
  VOK_DECLARE_META(VOKStandaloneERepRefDataAccess)
 public:
  VOKStandaloneERepRefDataAccess() = default;
  // Same pattern as the component extension: the data belongs to the VOKStandaloneRepReference
  // behind GetImpl(), and the reference handed out is the one HandOut adds there.
  HRESULT GetLoadedData(VOKBaseUnknown*& data) override {
    data = nullptr;
    VOKStandaloneRepReference* reference = static_cast<VOKStandaloneRepReference*>(GetImpl());
    return reference ? reference->GetLoadedData(data) : E_FAIL;
  }
  static VOKBaseUnknown* MakeInstance() { return new (std::nothrow) VOKStandaloneERepRefDataAccess; }
};
VOK_DEFINE_CLASS_META(VOKStandaloneERepRefDataAccess, VOKIPsiRepRefDataAccess, VOKTypeExtension,
                      "VOKStandaloneRepReference", "StandaloneHost")

VOKBaseUnknown* CreateBOAVOKIPsiRepRefDataAccessVOKStandaloneERepRefDataAccess(VOKBaseUnknown* implementation,
                                                                               VOKBaseUnknown* outer) {
  return ToCreateBOA(implementation, outer, VOKStandaloneERepRefDataAccess::MetaObject(), IID_VOKIPsiRepRefDataAccess,
                     &VOKStandaloneERepRefDataAccess::MakeInstance);
}

class VOKStandaloneRepInstance : public VOKIPLMNavRepInstance {
  VOK_DECLARE_META(VOKStandaloneRepInstance)
 public:
  VOKStandaloneRepInstance() = default;
  HRESULT GetRepReference(VOKBaseUnknown*& repReference) override { return HandOut(reference, repReference); }
  VOKBaseUnknown_var reference;
};
VOK_DEFINE_CLASS_META(VOKStandaloneRepInstance, VOKIPLMNavRepInstance, VOKTypeComponent, "VOKNull", "StandaloneHost")

class VOKStandaloneRepOccurrence : public VOKIPLMNavRepOccurrence {
  VOK_DECLARE_META(VOKStandaloneRepOccurrence)
 public:
  VOKStandaloneRepOccurrence() = default;
  HRESULT GetRepInstance(VOKBaseUnknown*& repInstance) override { return HandOut(instance, repInstance); }
  // Gives the same object as going through GetRepInstance() and then its GetRepReference(),
  // because StageRepOccurrence sets both handles from one reference.
  HRESULT GetRepReference(VOKBaseUnknown*& repReference) override { return HandOut(reference, repReference); }

  VOKBaseUnknown_var instance;   // a VOKStandaloneRepInstance
  VOKBaseUnknown_var reference;  // a VOKStandaloneRepReference, shared with the instance
  // Only a recorded number: ChangeLoadMode writes it and LoadModeOf reads it. Changing it neither
  // creates nor drops the loaded data, which depends solely on the part path given when staging.
  int loadMode = PLMLoadModeVisualization;
};
VOK_DEFINE_CLASS_META(VOKStandaloneRepOccurrence, VOKIPLMNavRepOccurrence, VOKTypeComponent, "VOKNull",
                      "StandaloneHost")

// ---- occurrences ----

class VOKStandaloneOccurrence : public VOKIPLMNavOccurrence {
  VOK_DECLARE_META(VOKStandaloneOccurrence)
 public:
  VOKStandaloneOccurrence() = default;
  HRESULT GetRelatedObject(VOKBaseUnknown*& plmObject) override { return HandOut(related, plmObject); }
  // Appends to whatever the list already holds, in staging order. If memory runs out, the entries
  // appended before that stay in the list although the result is E_OUTOFMEMORY.
  HRESULT ListRepOccurrences(VOKListPtrVOKIPLMNavRepOccurrence& list) override {
    try {
      for (const VOKBaseUnknown_var& repOccurrence : repOccurrences) {
        // Reserve first so that an entry is never lost to a failed append.
        list.Reserve(list.Size() + 1);
        list.Append(VOKIPLMNavRepOccurrence_var::__CastTo(repOccurrence.GetPointer()));
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  VOKBaseUnknown_var related;  // a VOKStandaloneEntity
  std::vector<VOKBaseUnknown_var> repOccurrences;
};
VOK_DEFINE_CLASS_META(VOKStandaloneOccurrence, VOKIPLMNavOccurrence, VOKTypeComponent, "VOKNull", "StandaloneHost")

// ---- load modes ----

struct ProductStage {
  std::vector<VOKBaseUnknown_var> objects;  // everything staged, kept alive until ClearProduct
};

ProductStage& Stage() {
  // Made on first use and never deleted, so no static destructor releases staged objects while the
  // process is shutting down; ClearProduct is the way to let them go.
  static ProductStage* stage = new ProductStage;  // reachable for the whole process
  return *stage;
}

/** The staged class `T` behind `object`, or null. */
template <class T>
T* StagedAs(VOKBaseUnknown* object) {
  // A caller may pass an extension or the object itself, so the implementation is looked up first
  // and the object stands for itself when there is none. The class check is what makes the cast
  // valid. Only the class is tested, not whether the object is still in the stage.
  if (!object) return nullptr;
  VOKBaseUnknown* implementation = object->GetImpl() ? object->GetImpl() : object;
  return implementation->IsAKindOf(T::ClassName()) ? static_cast<T*>(implementation) : nullptr;
}

class VOKStandaloneLoadModeServices : public PLMIRepresentationsLoadModeServices {
  VOK_DECLARE_META(VOKStandaloneLoadModeServices)
 public:
  VOKStandaloneLoadModeServices() = default;
  HRESULT ChangeLoadMode(const VOKListValVOKBaseUnknown_var& representations, int mode) override {
    // The range test relies on the mode constants being ordered, with unloaded the lowest and
    // editable the highest.
    if (mode < PLMLoadModeUnloaded || mode > PLMLoadModeEditable) return E_FAIL;
    // All or nothing: check every entry before changing any.
    for (int i = 1; i <= representations.Size(); ++i)
      if (!StagedAs<VOKStandaloneRepOccurrence>(representations[i].GetPointer())) return E_FAIL;
    // Every entry passed the check above, so StagedAs cannot give null here. An empty list changes
    // nothing and succeeds, and an entry listed twice is simply set twice.
    for (int i = 1; i <= representations.Size(); ++i)
      StagedAs<VOKStandaloneRepOccurrence>(representations[i].GetPointer())->loadMode = mode;
    return S_OK;
  }
};
VOK_DEFINE_CLASS_META(VOKStandaloneLoadModeServices, PLMIRepresentationsLoadModeServices, VOKTypeComponent, "VOKNull",
                      "StandaloneHost")

/** Keeps `object` (a new object carrying its creator's reference) in the stage; gives it, or null. */
template <class T>
T* Keep(T* object) {
  // Passing null through lets callers wrap a nothrow `new` directly and test once. The count goes
  // from 1 (creator) to 2 (the stage's handle) and back to 1, so the pointer returned is borrowed
  // and lasts until ClearProduct unless someone else takes a reference.
  if (!object) return nullptr;
  try {
    Stage().objects.emplace_back(object);
  } catch (const std::bad_alloc&) {
    // The stage did not take the object, so ending the creator's reference is what frees it.
    object->Release();
    return nullptr;
  }
  object->Release();  // the stage's handle holds it now
  return object;
}

}  // namespace standalone_host

using namespace standalone_host;

namespace {
// Objects of the staged classes offer their second interface through extensions.
VOKFillDictionary s_componentExtension(VOKStandaloneEComponent::MetaObject(), VOKIPLMComponent::MetaObject(),
                                       &CreateBOAVOKIPLMComponentVOKStandaloneEComponent, nullptr, 1);
// Being at namespace scope, this registers during static initialization, with no call needed from
// the staging functions.
VOKFillDictionary s_dataAccessExtension(VOKStandaloneERepRefDataAccess::MetaObject(),
                                        VOKIPsiRepRefDataAccess::MetaObject(),
                                        &CreateBOAVOKIPsiRepRefDataAccessVOKStandaloneERepRefDataAccess, nullptr, 1);
}  // namespace

HRESULT VOKGetPLMLoadModeServices(PLMIRepresentationsLoadModeServices*& service) {
  service = nullptr;
  using standalone_host::VOKILoadModeServicesStandIn;
  if (VOKILoadModeServicesStandIn* standIn = standalone_host::FindStandIn<VOKILoadModeServicesStandIn>(
          standalone_host::kLoadModeServicesStandIn, standalone_host::IID_VOKILoadModeServicesStandIn)) {
    // Ends the reference FindStandIn gave, after GetService has returned.
    VOKOwnedRef<VOKILoadModeServicesStandIn> owner(standIn);
    return standIn->GetService(service);
  }
  // A fresh service per call: one the caller forgets to release stays counted.
  service = new (std::nothrow) VOKStandaloneLoadModeServices;
  return service ? S_OK : E_OUTOFMEMORY;
}

namespace VOKStandalone {

// The entity enters the stage before it is filled. If copying the id or attributes throws, the
// caller gets null while the partly filled entity stays staged until ClearProduct.
VOKBaseUnknown* StagePLMObject(const std::string& plmId,
                               const std::vector<std::pair<std::string, std::vector<std::string>>>& attributes) {
  try {
    VOKStandaloneEntity* entity = Keep(new (std::nothrow) VOKStandaloneEntity);
    if (!entity) return nullptr;
    entity->plmId = plmId;
    entity->attributes = attributes;
    return entity;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

VOKBaseUnknown* StageOccurrence(const std::vector<std::string>& usage, const std::string& plmId) {
  try {
    std::vector<std::pair<std::string, std::vector<std::string>>> attributes;
    // With an empty usage the attribute is left out altogether, so a query for V_usage finds no
    // values rather than an empty one.
    if (!usage.empty()) attributes.emplace_back("V_usage", usage);
    VOKBaseUnknown* entity = StagePLMObject(plmId, attributes);
    if (!entity) return nullptr;
    VOKStandaloneOccurrence* occurrence = Keep(new (std::nothrow) VOKStandaloneOccurrence);
    if (!occurrence) return nullptr;
    occurrence->related = entity;
    return occurrence;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The result is borrowed from the occurrence; null, or an object of another class, gives null.
VOKBaseUnknown* PLMObjectOf(VOKBaseUnknown* occurrence) {
  VOKStandaloneOccurrence* staged = StagedAs<VOKStandaloneOccurrence>(occurrence);
  return staged ? staged->related.GetPointer() : nullptr;
}

VOKBaseUnknown* StageRepOccurrence(VOKBaseUnknown* occurrence, const StagedRepresentation& representation) {
  VOKStandaloneOccurrence* owner = StagedAs<VOKStandaloneOccurrence>(occurrence);
  // A null occurrence is allowed and yields a representation occurrence that no occurrence lists.
  // An object of another class is refused before anything is staged.
  if (occurrence && !owner) return nullptr;
  try {
    VOKStandaloneRepReference* reference = Keep(new (std::nothrow) VOKStandaloneRepReference);
    VOKStandaloneRepInstance* instance = Keep(new (std::nothrow) VOKStandaloneRepInstance);
    VOKStandaloneRepOccurrence* repOccurrence = Keep(new (std::nothrow) VOKStandaloneRepOccurrence);
    // Tested after all three attempts, so those that succeeded remain in the stage, unconnected,
    // until ClearProduct.
    if (!reference || !instance || !repOccurrence) return nullptr;
    reference->typeName = representation.typeName;
    reference->shapeByte = representation.shapeByte;
    // An empty path means "not loaded": the reference keeps a null loadedData, and its load mode
    // still starts at visualization.
    if (!representation.partPath.empty()) {
      VOKStandaloneLoadedData* data = Keep(new (std::nothrow) VOKStandaloneLoadedData);
      VOKDocument* document = Keep(new (std::nothrow) VOKDocument(
          VOKUnicodeString(representation.partPath.c_str(), static_cast<int>(representation.partPath.size()))));
      if (!data || !document) return nullptr;
      data->document = document;
      reference->loadedData = data;
    }
    instance->reference = reference;
    repOccurrence->instance = instance;
    repOccurrence->reference = reference;
    // Attached last, so the owner never lists a representation occurrence whose instance and
    // reference are not yet set.
    if (owner) owner->repOccurrences.emplace_back(repOccurrence);
    return repOccurrence;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

VOKBaseUnknown* StagePlainObject() { return Keep(new (std::nothrow) VOKStandalonePlainObject); }

namespace {

/** Makes `cso` the selection of a new current editor (null: an editor without a selection). */
bool InstallEditor(VOKCSO* cso) {
  VOKFrmEditor* editor = new (std::nothrow) VOKFrmEditor(cso);
  // Failing here leaves the previous current editor and its selection in place.
  if (!editor) return false;
  VOKFrmEditor::SetCurrentEditor(editor);
  editor->Release();  // the host keeps the current editor
  return true;
}

}  // namespace

// Builds the whole selection before installing it, so any failure returns false with the current
// editor untouched. Each inner vector becomes one path, its objects added in the given order, root
// first.
bool SelectPaths(const std::vector<std::vector<VOKBaseUnknown*>>& paths) {
  VOKCSO* cso = new (std::nothrow) VOKCSO;
  if (!cso) return false;
  VOKOwnedRef<VOKCSO> csoOwner(cso);  // the creator's reference, ended once handed on
  for (const std::vector<VOKBaseUnknown*>& objects : paths) {
    VOKPathElement* path = new (std::nothrow) VOKPathElement;
    if (!path) return false;
    VOKOwnedRef<VOKPathElement> pathOwner(path);
    for (VOKBaseUnknown* object : objects)
      if (FAILED(path->AddChildElement(object))) return false;
    if (FAILED(cso->AddElement(path))) return false;
  }
  return InstallEditor(cso);
}

bool SelectPath(const std::vector<VOKBaseUnknown*>& rootToLeaf) {
  try {
    // The braces copy the vector into a temporary list, which can throw.
    return SelectPaths({rootToLeaf});
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// An editor whose selection exists but has no elements. RemoveSelection differs in giving the
// editor no selection object, and RemoveEditor in leaving no current editor at all.
void SelectNothing() { SelectPaths({}); }

void SelectNullElement() {
  VOKCSO* cso = new (std::nothrow) VOKCSO;
  if (!cso) return;
  VOKOwnedRef<VOKCSO> csoOwner(cso);  // the creator's reference, ended once handed on
  // If the selection refuses the null element, no editor is installed and the former one stays
  // current.
  if (SUCCEEDED(cso->AddElement(nullptr))) InstallEditor(cso);
}

void RemoveSelection() { InstallEditor(nullptr); }

void RemoveEditor() { VOKFrmEditor::SetCurrentEditor(nullptr); }

int LoadModeOf(VOKBaseUnknown* repOccurrence) {
  VOKStandaloneRepOccurrence* staged = StagedAs<VOKStandaloneRepOccurrence>(repOccurrence);
  return staged ? staged->loadMode : -1;
}

VOKBaseUnknown* StageSinglePartProduct(const std::string& partPath) {
  // Starts from an empty stage, so borrowed pointers from earlier staging must not be used after
  // this call.
  ClearProduct();
  // Nothing links the root to the occurrence except their places in the selected path.
  VOKBaseUnknown* root = StagePLMObject("standalone-product");
  VOKBaseUnknown* occurrence = StageOccurrence({"3DPart"}, "standalone-part");
  StagedRepresentation representation;
  representation.partPath = partPath;
  VOKBaseUnknown* repOccurrence = StageRepOccurrence(occurrence, representation);
  VOKBaseUnknown* face = StagePlainObject();
  // The null tests come first so that SelectPath sees only real objects. They also catch a failed
  // occurrence, for which StageRepOccurrence would still have made an unowned representation
  // occurrence.
  if (!root || !occurrence || !repOccurrence || !face || !SelectPath({root, occurrence, repOccurrence, face})) {
    ClearProduct();
    return nullptr;
  }
  return repOccurrence;
}

void ClearProduct() {
  // The editor goes first, so the selection lets go of the staged objects before the stage does.
  VOKFrmEditor::SetCurrentEditor(nullptr);
  std::vector<VOKBaseUnknown_var> objects;
  // Swapped into a local list before releasing, so code that runs during a release and reaches
  // Stage() finds an empty list and not one being torn down. Objects referenced elsewhere outlive
  // this call.
  objects.swap(Stage().objects);
  objects.clear();
}

}  // namespace VOKStandalone
