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
#include "common/StandaloneFaults.h"

namespace standalone_host {

/** How a staged query answers. */
enum class Answer {
  Normal,           // S_OK and its object
  Fails,            // a failure and nothing
  FailsWithObject,  // a failure, but its object all the same
  Absent,           // S_OK and null
  Foreign           // S_OK and an object that offers no navigation interface
};

/** Hands out `normal` (or the stand-in) as the query `answer` says; every object given is a new reference. */
HRESULT HandOut(Answer answer, VOKBaseUnknown* normal, VOKBaseUnknown* foreign, VOKBaseUnknown*& out) {
  out = nullptr;
  switch (answer) {
    case Answer::Normal:
      out = normal;
      break;
    case Answer::Fails:
      return E_FAIL;
    case Answer::FailsWithObject:
      out = normal;
      if (out) out->AddRef();
      return E_FAIL;
    case Answer::Absent:
      return S_OK;
    case Answer::Foreign:
      out = foreign;
      break;
  }
  if (out) out->AddRef();
  return S_OK;
}

/** An object of no navigation kind: a picked face, or a stand-in of the wrong kind. */
class VOKStandalonePlainObject : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKStandalonePlainObject)
 public:
  VOKStandalonePlainObject() = default;
};
VOK_DEFINE_CLASS_META(VOKStandalonePlainObject, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "StandaloneHost")

/** A stand-in made on first need and kept by its owner. */
VOKBaseUnknown* StandIn(VOKBaseUnknown_var& slot) {
  if (!slot) {
    VOKStandalonePlainObject* plain = new (std::nothrow) VOKStandalonePlainObject;
    if (!plain) return nullptr;
    slot = plain;
    plain->Release();  // the slot holds the only reference
  }
  return slot.GetPointer();
}

// ---- identification ----

class VOKStandaloneIdentificator : public VOKIAdpPLMIdentificator {
  VOK_DECLARE_META(VOKStandaloneIdentificator)
 public:
  VOKStandaloneIdentificator(const std::string& physicalId, bool convertible)
      : _physicalId(physicalId), _convertible(convertible) {}
  HRESULT GetPhysicalId(VOKUnicodeString& physicalId) override {
    if (!_convertible) return E_FAIL;
    physicalId = VOKUnicodeString(_physicalId.c_str(), static_cast<int>(_physicalId.size()));
    return S_OK;
  }

 private:
  std::string _physicalId;
  bool _convertible;
};
VOK_DEFINE_CLASS_META(VOKStandaloneIdentificator, VOKIAdpPLMIdentificator, VOKTypeComponent, "VOKNull",
                      "StandaloneHost")

// ---- PLM objects: an entity, and a component through an extension ----

class VOKStandaloneEntity : public VOKIPLMNavEntity {
  VOK_DECLARE_META(VOKStandaloneEntity)
 public:
  VOKStandaloneEntity() = default;

  HRESULT GetAttributesValues(const VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values) override {
    if (attributeQueryFails) return E_FAIL;
    try {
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
    identificator = nullptr;
    if (identificatorAnswer == Answer::Fails) return E_FAIL;
    if (identificatorAnswer == Answer::Absent) return S_OK;
    identificator = new (std::nothrow) VOKStandaloneIdentificator(plmId, convertible);
    if (!identificator) return E_OUTOFMEMORY;
    return identificatorAnswer == Answer::FailsWithObject ? E_FAIL : S_OK;
  }

  std::vector<std::pair<std::string, std::vector<std::string>>> attributes;
  std::string plmId;
  bool attributeQueryFails = false;
  bool convertible = true;
  Answer identificatorAnswer = Answer::Normal;
};
VOK_DEFINE_CLASS_META(VOKStandaloneEntity, VOKIPLMNavEntity, VOKTypeComponent, "VOKNull", "StandaloneHost")

class VOKStandaloneEComponent : public VOKIPLMComponent {
  VOK_DECLARE_META(VOKStandaloneEComponent)
 public:
  VOKStandaloneEComponent() = default;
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
  VOKDocument* GetDocument() override { return static_cast<VOKDocument*>(document.GetPointer()); }
  VOKBaseUnknown_var document;
};
VOK_DEFINE_CLASS_META(VOKStandaloneLoadedData, VOKILinkableObject, VOKTypeComponent, "VOKNull", "StandaloneHost")

class VOKStandaloneRepReference : public VOKIPsiRepresentationReference {
  VOK_DECLARE_META(VOKStandaloneRepReference)
 public:
  VOKStandaloneRepReference() = default;
  HRESULT GetRepType(VOKUnicodeString& name) override {
    if (typeQueryFails) return E_FAIL;
    name = VOKUnicodeString(typeName.c_str());
    return S_OK;
  }
  unsigned char Is3DShape() override { return shapeByte; }
  HRESULT GetLoadedData(VOKBaseUnknown*& data) {
    return HandOut(dataAnswer, loadedData.GetPointer(), StandIn(foreign), data);
  }

  std::string typeName;
  unsigned char shapeByte = 0;
  bool typeQueryFails = false;
  VOKBaseUnknown_var loadedData;  // a VOKStandaloneLoadedData, or null when not loaded
  Answer dataAnswer = Answer::Normal;
  VOKBaseUnknown_var foreign;
};
VOK_DEFINE_CLASS_META(VOKStandaloneRepReference, VOKIPsiRepresentationReference, VOKTypeComponent, "VOKNull",
                      "StandaloneHost")

class VOKStandaloneERepRefDataAccess : public VOKIPsiRepRefDataAccess {
  VOK_DECLARE_META(VOKStandaloneERepRefDataAccess)
 public:
  VOKStandaloneERepRefDataAccess() = default;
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
  HRESULT GetRepReference(VOKBaseUnknown*& repReference) override {
    return HandOut(referenceAnswer, reference.GetPointer(), StandIn(foreign), repReference);
  }
  VOKBaseUnknown_var reference;
  Answer referenceAnswer = Answer::Normal;
  VOKBaseUnknown_var foreign;
};
VOK_DEFINE_CLASS_META(VOKStandaloneRepInstance, VOKIPLMNavRepInstance, VOKTypeComponent, "VOKNull", "StandaloneHost")

class VOKStandaloneRepOccurrence : public VOKIPLMNavRepOccurrence {
  VOK_DECLARE_META(VOKStandaloneRepOccurrence)
 public:
  VOKStandaloneRepOccurrence() = default;
  HRESULT GetRepInstance(VOKBaseUnknown*& repInstance) override {
    return HandOut(instanceAnswer, instance.GetPointer(), StandIn(foreign), repInstance);
  }
  HRESULT GetRepReference(VOKBaseUnknown*& repReference) override {
    return HandOut(referenceAnswer, reference.GetPointer(), StandIn(foreign), repReference);
  }
  VOKStandaloneRepInstance* Instance() const { return static_cast<VOKStandaloneRepInstance*>(instance.GetPointer()); }
  VOKStandaloneRepReference* Reference() const {
    return static_cast<VOKStandaloneRepReference*>(reference.GetPointer());
  }

  VOKBaseUnknown_var instance;   // a VOKStandaloneRepInstance
  VOKBaseUnknown_var reference;  // a VOKStandaloneRepReference, shared with the instance
  Answer instanceAnswer = Answer::Normal;
  Answer referenceAnswer = Answer::Normal;
  VOKBaseUnknown_var foreign;
  int loadMode = PLMLoadModeVisualization;
};
VOK_DEFINE_CLASS_META(VOKStandaloneRepOccurrence, VOKIPLMNavRepOccurrence, VOKTypeComponent, "VOKNull",
                      "StandaloneHost")

// ---- occurrences ----

class VOKStandaloneOccurrence : public VOKIPLMNavOccurrence {
  VOK_DECLARE_META(VOKStandaloneOccurrence)
 public:
  VOKStandaloneOccurrence() = default;
  HRESULT GetRelatedObject(VOKBaseUnknown*& plmObject) override {
    return HandOut(relatedAnswer, related.GetPointer(), StandIn(foreign), plmObject);
  }
  HRESULT ListRepOccurrences(VOKListPtrVOKIPLMNavRepOccurrence& list) override {
    if (listAnswer == ListAnswer::Fails) return E_FAIL;
    try {
      if (listAnswer == ListAnswer::NullFirst) list.Append(nullptr);
      for (const VOKBaseUnknown_var& repOccurrence : repOccurrences) {
        // Reserve first so that an entry is never lost to a failed append.
        list.Reserve(list.Size() + 1);
        list.Append(VOKIPLMNavRepOccurrence_var::__CastTo(repOccurrence.GetPointer()));
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return listAnswer == ListAnswer::FailsWithEntries ? E_FAIL : S_OK;
  }

  enum class ListAnswer { Normal, Fails, FailsWithEntries, NullFirst };
  VOKBaseUnknown_var related;  // a VOKStandaloneEntity
  Answer relatedAnswer = Answer::Normal;
  std::vector<VOKBaseUnknown_var> repOccurrences;
  ListAnswer listAnswer = ListAnswer::Normal;
  VOKBaseUnknown_var foreign;
};
VOK_DEFINE_CLASS_META(VOKStandaloneOccurrence, VOKIPLMNavOccurrence, VOKTypeComponent, "VOKNull", "StandaloneHost")

// ---- load modes ----

using LoadModeStage = VOKStandalone::LoadModeServicesStage;

struct ProductStage {
  std::vector<VOKBaseUnknown_var> objects;  // everything staged, kept alive until ClearProduct
  LoadModeStage loadMode = LoadModeStage::Available;
};

ProductStage& Stage() {
  static ProductStage* stage = new ProductStage;  // reachable for the whole process
  return *stage;
}

/** The staged class `T` behind `object`, or null. */
template <class T>
T* StagedAs(VOKBaseUnknown* object) {
  if (!object) return nullptr;
  VOKBaseUnknown* implementation = object->GetImpl() ? object->GetImpl() : object;
  return implementation->IsAKindOf(T::ClassName()) ? static_cast<T*>(implementation) : nullptr;
}

class VOKStandaloneLoadModeServices : public PLMIRepresentationsLoadModeServices {
  VOK_DECLARE_META(VOKStandaloneLoadModeServices)
 public:
  VOKStandaloneLoadModeServices() = default;
  HRESULT ChangeLoadMode(const VOKListValVOKBaseUnknown_var& representations, int mode) override {
    if (Stage().loadMode == LoadModeStage::ChangeFails) return E_FAIL;
    if (mode < PLMLoadModeUnloaded || mode > PLMLoadModeEditable) return E_FAIL;
    // All or nothing: check every entry before changing any.
    for (int i = 1; i <= representations.Size(); ++i)
      if (!StagedAs<VOKStandaloneRepOccurrence>(representations[i].GetPointer())) return E_FAIL;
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
  if (!object) return nullptr;
  try {
    Stage().objects.emplace_back(object);
  } catch (const std::bad_alloc&) {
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
VOKFillDictionary s_dataAccessExtension(VOKStandaloneERepRefDataAccess::MetaObject(),
                                        VOKIPsiRepRefDataAccess::MetaObject(),
                                        &CreateBOAVOKIPsiRepRefDataAccessVOKStandaloneERepRefDataAccess, nullptr, 1);
}  // namespace

HRESULT VOKGetPLMLoadModeServices(PLMIRepresentationsLoadModeServices*& service) {
  service = nullptr;
  LoadModeStage stage = Stage().loadMode;
  if (stage == LoadModeStage::Fails) return E_FAIL;
  if (stage == LoadModeStage::GivesNull) return S_OK;
  // A fresh service per call: one the caller forgets to release stays counted.
  service = new (std::nothrow) VOKStandaloneLoadModeServices;
  if (!service) return E_OUTOFMEMORY;
  return stage == LoadModeStage::FailsWithService ? E_FAIL : S_OK;
}

namespace VOKStandalone {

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

VOKBaseUnknown* PLMObjectOf(VOKBaseUnknown* occurrence) {
  VOKStandaloneOccurrence* staged = StagedAs<VOKStandaloneOccurrence>(occurrence);
  return staged ? staged->related.GetPointer() : nullptr;
}

VOKBaseUnknown* StageRepOccurrence(VOKBaseUnknown* occurrence, const StagedRepresentation& representation) {
  VOKStandaloneOccurrence* owner = StagedAs<VOKStandaloneOccurrence>(occurrence);
  if (occurrence && !owner) return nullptr;
  try {
    VOKStandaloneRepReference* reference = Keep(new (std::nothrow) VOKStandaloneRepReference);
    VOKStandaloneRepInstance* instance = Keep(new (std::nothrow) VOKStandaloneRepInstance);
    VOKStandaloneRepOccurrence* repOccurrence = Keep(new (std::nothrow) VOKStandaloneRepOccurrence);
    if (!reference || !instance || !repOccurrence) return nullptr;
    reference->typeName = representation.typeName;
    reference->shapeByte = representation.shapeByte;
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
    if (owner) owner->repOccurrences.emplace_back(repOccurrence);
    return repOccurrence;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

VOKBaseUnknown* StagePlainObject() { return Keep(new (std::nothrow) VOKStandalonePlainObject); }

bool StageFault(VOKBaseUnknown* object, ProductFault fault) {
  VOKStandaloneOccurrence* occurrence = StagedAs<VOKStandaloneOccurrence>(object);
  VOKStandaloneEntity* entity = StagedAs<VOKStandaloneEntity>(object);
  VOKStandaloneRepOccurrence* rep = StagedAs<VOKStandaloneRepOccurrence>(object);
  VOKStandaloneRepReference* reference = rep ? rep->Reference() : nullptr;
  VOKStandaloneRepInstance* instance = rep ? rep->Instance() : nullptr;
  using F = ProductFault;
  switch (fault) {
    case F::RelatedObjectQueryFails:
    case F::RelatedObjectQueryFailsWithObject:
    case F::RelatedObjectAbsent:
    case F::RelatedObjectForeign:
      if (!occurrence) return false;
      occurrence->relatedAnswer = fault == F::RelatedObjectQueryFails             ? Answer::Fails
                                  : fault == F::RelatedObjectQueryFailsWithObject ? Answer::FailsWithObject
                                  : fault == F::RelatedObjectAbsent               ? Answer::Absent
                                                                                  : Answer::Foreign;
      return true;
    case F::RepOccurrencesQueryFails:
    case F::RepOccurrencesQueryFailsWithEntries:
    case F::RepOccurrencesNullFirstEntry:
      if (!occurrence) return false;
      occurrence->listAnswer = fault == F::RepOccurrencesQueryFails ? VOKStandaloneOccurrence::ListAnswer::Fails
                               : fault == F::RepOccurrencesQueryFailsWithEntries
                                   ? VOKStandaloneOccurrence::ListAnswer::FailsWithEntries
                                   : VOKStandaloneOccurrence::ListAnswer::NullFirst;
      return true;
    case F::AttributeQueryFails:
      if (!entity) return false;
      entity->attributeQueryFails = true;
      return true;
    case F::IdentificatorQueryFails:
    case F::IdentificatorQueryFailsWithObject:
    case F::IdentificatorAbsent:
      if (!entity) return false;
      entity->identificatorAnswer = fault == F::IdentificatorQueryFails             ? Answer::Fails
                                    : fault == F::IdentificatorQueryFailsWithObject ? Answer::FailsWithObject
                                                                                    : Answer::Absent;
      return true;
    case F::IdentificatorNotConvertible:
      if (!entity) return false;
      entity->convertible = false;
      return true;
    case F::RepInstanceQueryFails:
    case F::RepInstanceQueryFailsWithObject:
    case F::RepInstanceAbsent:
    case F::RepInstanceForeign:
      if (!rep) return false;
      rep->instanceAnswer = fault == F::RepInstanceQueryFails             ? Answer::Fails
                            : fault == F::RepInstanceQueryFailsWithObject ? Answer::FailsWithObject
                            : fault == F::RepInstanceAbsent               ? Answer::Absent
                                                                          : Answer::Foreign;
      return true;
    case F::RepReferenceQueryFailsWithObject:
    case F::RepReferenceAbsent:
    case F::RepReferenceForeign:
      if (!rep) return false;
      rep->referenceAnswer = fault == F::RepReferenceQueryFailsWithObject ? Answer::FailsWithObject
                             : fault == F::RepReferenceAbsent             ? Answer::Absent
                                                                          : Answer::Foreign;
      return true;
    case F::InstanceReferenceQueryFails:
    case F::InstanceReferenceQueryFailsWithObject:
    case F::InstanceReferenceAbsent:
    case F::InstanceReferenceForeign:
      if (!instance) return false;
      instance->referenceAnswer = fault == F::InstanceReferenceQueryFails             ? Answer::Fails
                                  : fault == F::InstanceReferenceQueryFailsWithObject ? Answer::FailsWithObject
                                  : fault == F::InstanceReferenceAbsent               ? Answer::Absent
                                                                                      : Answer::Foreign;
      return true;
    case F::TypeQueryFails:
      if (!reference) return false;
      reference->typeQueryFails = true;
      return true;
    case F::LoadedDataQueryFailsWithObject:
    case F::LoadedDataForeign:
      if (!reference) return false;
      reference->dataAnswer = fault == F::LoadedDataForeign ? Answer::Foreign : Answer::FailsWithObject;
      return true;
    case F::LoadedDataWithoutDocument: {
      VOKStandaloneLoadedData* data =
          reference ? static_cast<VOKStandaloneLoadedData*>(reference->loadedData.GetPointer()) : nullptr;
      if (!data) return false;
      data->document = nullptr;
      return true;
    }
  }
  return false;
}

namespace {

/** Makes `cso` the selection of a new current editor (null: an editor without a selection). */
bool InstallEditor(VOKCSO* cso) {
  VOKFrmEditor* editor = new (std::nothrow) VOKFrmEditor(cso);
  if (!editor) return false;
  VOKFrmEditor::SetCurrentEditor(editor);
  editor->Release();  // the host keeps the current editor
  return true;
}

}  // namespace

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
    return SelectPaths({rootToLeaf});
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void SelectNothing() { SelectPaths({}); }

void SelectNullElement() {
  VOKCSO* cso = new (std::nothrow) VOKCSO;
  if (!cso) return;
  VOKOwnedRef<VOKCSO> csoOwner(cso);  // the creator's reference, ended once handed on
  if (SUCCEEDED(cso->AddElement(nullptr))) InstallEditor(cso);
}

void RemoveSelection() { InstallEditor(nullptr); }

void RemoveEditor() { VOKFrmEditor::SetCurrentEditor(nullptr); }

void StageLoadModeServices(LoadModeServicesStage stage) { Stage().loadMode = stage; }

int LoadModeOf(VOKBaseUnknown* repOccurrence) {
  VOKStandaloneRepOccurrence* staged = StagedAs<VOKStandaloneRepOccurrence>(repOccurrence);
  return staged ? staged->loadMode : -1;
}

VOKBaseUnknown* StageSinglePartProduct(const std::string& partPath) {
  ClearProduct();
  VOKBaseUnknown* root = StagePLMObject("standalone-product");
  VOKBaseUnknown* occurrence = StageOccurrence({"3DPart"}, "standalone-part");
  StagedRepresentation representation;
  representation.partPath = partPath;
  VOKBaseUnknown* repOccurrence = StageRepOccurrence(occurrence, representation);
  VOKBaseUnknown* face = StagePlainObject();
  if (!root || !occurrence || !repOccurrence || !face || !SelectPath({root, occurrence, repOccurrence, face})) {
    ClearProduct();
    return nullptr;
  }
  return repOccurrence;
}

void ClearProduct() {
  VOKFrmEditor::SetCurrentEditor(nullptr);
  std::vector<VOKBaseUnknown_var> objects;
  objects.swap(Stage().objects);
  objects.clear();
  Stage().loadMode = LoadModeStage::Available;
}

}  // namespace VOKStandalone
