#include "HostFaults.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "PLMIRepresentationsLoadModeServices.h"
#include "VOKBaseUnknown_var.h"
#include "VOKDictionary.h"
#include "VOKDocument.h"
#include "VOKIAdpPLMIdentificator.h"
#include "VOKILinkableObject.h"
#include "VOKIOrbSignature.h"
#include "VOKIOrbSignatureManager.h"
#include "VOKIPLMComponent.h"
#include "VOKIPLMNavEntity.h"
#include "VOKIPLMNavOccurrence.h"
#include "VOKIPLMNavRepInstance.h"
#include "VOKIPLMNavRepOccurrence.h"
#include "VOKIPsiRepRefDataAccess.h"
#include "VOKIPsiRepresentationReference.h"
#include "common/StandIns.h"

namespace luutest {
// Named, not anonymous: the meta data of its classes defines functions that nothing here calls.
namespace faults {

using F = ProductFault;

// What the faults hold, for the whole process (never destroyed: stand-ins may outlive a test's end).
struct Faults {
  // Guards all the fields below. It is not recursive, so code that holds it must not call
  // CurrentSignatureFault or one of the setters.
  std::mutex lock;
  // Empty while the host's own client is in use.
  HttpClientFactory httpClient;
  SignatureFault signature = SignatureFault::None;
  VOKComponentFactory hostSignature = nullptr;  // the host's, while a stand-in is registered
  LoadModeServicesStage loadModes = LoadModeServicesStage::Available;
  std::vector<VOKBaseUnknown_var> standIns;  // what Faulty gave
};

// The local static is built on first use, and the language makes that initialisation thread-safe,
// so callers need no set-up step.
Faults& TheFaults() {
  static Faults* faults = new Faults;
  return *faults;
}

// ---- HTTP client ----

class HttpClientStandIn : public standalone_host::VOKIHttpClientStandIn {
  VOK_DECLARE_META(HttpClientStandIn)
 public:
  standalone_host::HttpClientBackend* NewBackend() override {
    HttpClientFactory factory;
    {
      std::lock_guard<std::mutex> guard(TheFaults().lock);
      factory = TheFaults().httpClient;
    }
    return factory ? factory() : nullptr;
  }
};
VOK_DEFINE_CLASS_META(HttpClientStandIn, standalone_host::VOKIHttpClientStandIn, VOKTypeComponent, "VOKNull",
                      "TestHooks")

VOKBaseUnknown* MakeHttpClientStandIn() { return new (std::nothrow) HttpClientStandIn; }

// ---- geometric-signature component ----

SignatureFault CurrentSignatureFault() {
  // Returns a copy, so a caller decides on one snapshot and holds no lock while it acts.
  std::lock_guard<std::mutex> guard(TheFaults().lock);
  return TheFaults().signature;
}

// What GetSignature gives out when the fault lies in the query and not in getting the signature.
class FaultySignature : public VOKIOrbSignature {
  VOK_DECLARE_META(FaultySignature)
 public:
  HRESULT GenerateQuery(VOKRep* representation, VOKUnicodeString& json) override {
    // Checked before the fault, so a null representation gives E_INVALIDARG whichever fault is
    // set.
    if (!representation) return E_INVALIDARG;
    // Covers GenerationFails, and also a signature kept after the fault was changed or ended:
    // anything but EmptyQuery fails here, with json left as it was.
    if (CurrentSignatureFault() != SignatureFault::EmptyQuery) return E_FAIL;
    json = "";
    return S_OK;
  }
};
VOK_DEFINE_CLASS_META(FaultySignature, VOKIOrbSignature, VOKTypeComponent, "VOKNull", "TestHooks")

class FaultySignatureManager : public VOKIOrbSignatureManager {
  VOK_DECLARE_META(FaultySignatureManager)
 public:
  HRESULT GetSignature(VOKIOrbSignature** signature) override {
    if (!signature) return E_INVALIDARG;
    *signature = nullptr;
    // The output is already null here, so the two cases that return early give no pointer. They
    // differ in the result alone: SignatureRefused fails, while NoSignature reports success and so
    // catches callers that test just the HRESULT.
    switch (CurrentSignatureFault()) {
      case SignatureFault::SignatureRefused:
        return E_NOINTERFACE;
      case SignatureFault::NoSignature:
        return S_OK;
      // GenerationFails and EmptyQuery come here, since their failure shows later, in
      // GenerateQuery. A manager made before the setting changed to None or NoComponent lands here
      // too.
      default:
        *signature = new (std::nothrow) FaultySignature;
        return *signature ? S_OK : E_OUTOFMEMORY;
    }
  }
};
VOK_DEFINE_CLASS_META(FaultySignatureManager, VOKIOrbSignatureManager, VOKTypeComponent, "VOKNull", "TestHooks")

VOKBaseUnknown* MakeFaultySignatureManager() {
  // NoComponent is decided when the component is made, not when the factory is registered, so
  // SetSignatureFault can register this same factory for each fault other than None.
  if (CurrentSignatureFault() == SignatureFault::NoComponent) return nullptr;
  return new (std::nothrow) FaultySignatureManager;
}

// The name under which the host's factory is replaced and later put back; both registrations must
// use the same one.
constexpr const char* kSignatureComponent = "VOKOrbSignatureManagerImpl";

// ---- load modes ----

class RefusingLoadModeServices : public PLMIRepresentationsLoadModeServices {
  VOK_DECLARE_META(RefusingLoadModeServices)
 public:
  // Refuses whatever the list and mode are, and changes nothing.
  HRESULT ChangeLoadMode(const VOKListValVOKBaseUnknown_var&, int) override { return E_FAIL; }
};
VOK_DEFINE_CLASS_META(RefusingLoadModeServices, PLMIRepresentationsLoadModeServices, VOKTypeComponent, "VOKNull",
                      "TestHooks")

class LoadModeServicesStandIn : public standalone_host::VOKILoadModeServicesStandIn {
  VOK_DECLARE_META(LoadModeServicesStandIn)
 public:
  // Covers each stage other than Available. The output is set to null first, so Fails and
  // GivesNull leave the caller a defined pointer.
  HRESULT GetService(PLMIRepresentationsLoadModeServices*& service) override {
    service = nullptr;
    // Read once into a local, so the comparisons below agree even if another thread sets a new
    // stage meanwhile.
    LoadModeServicesStage stage;
    {
      std::lock_guard<std::mutex> guard(TheFaults().lock);
      stage = TheFaults().loadModes;
    }
    if (stage == LoadModeServicesStage::Fails) return E_FAIL;
    if (stage == LoadModeServicesStage::GivesNull) return S_OK;
    // A fresh service per call: one the caller forgets to release stays counted.
    service = new (std::nothrow) RefusingLoadModeServices;
    if (!service) return E_OUTOFMEMORY;
    // FailsWithService returns E_FAIL with a service the caller must still release. ChangeFails
    // returns S_OK with the same kind of service, and the failure comes when ChangeLoadMode is
    // called.
    return stage == LoadModeServicesStage::FailsWithService ? E_FAIL : S_OK;
  }
};
VOK_DEFINE_CLASS_META(LoadModeServicesStandIn, standalone_host::VOKILoadModeServicesStandIn, VOKTypeComponent,
                      "VOKNull", "TestHooks")

VOKBaseUnknown* MakeLoadModeServicesStandIn() { return new (std::nothrow) LoadModeServicesStandIn; }

// ---- staged product ----

/** The kinds of object that a fault concerns, in the order they are told apart. */
enum class Kind { RepOccurrence, Occurrence, Entity, RepInstance, Reference, LoadedData, Other };

// The first interface found decides, so the order of the tests matters: an object that offers both
// VOKIPLMNavRepOccurrence and VOKIPLMNavOccurrence counts as a RepOccurrence. Null counts as
// Other.
Kind KindOf(VOKBaseUnknown* object) {
  if (!object) return Kind::Other;
  if (VOKFindInterface(object, VOKIPLMNavRepOccurrence::ClassId())) return Kind::RepOccurrence;
  if (VOKFindInterface(object, VOKIPLMNavOccurrence::ClassId())) return Kind::Occurrence;
  if (VOKFindInterface(object, VOKIPLMNavEntity::ClassId())) return Kind::Entity;
  if (VOKFindInterface(object, VOKIPLMNavRepInstance::ClassId())) return Kind::RepInstance;
  if (VOKFindInterface(object, VOKIPsiRepresentationReference::ClassId())) return Kind::Reference;
  if (VOKFindInterface(object, VOKILinkableObject::ClassId())) return Kind::LoadedData;
  return Kind::Other;
}

// Gives the kind of object whose query the fault changes, which is not always the object the fault
// is named after. LoadedDataForeign belongs to Reference, because the reference hands the data
// out, while LoadedDataWithoutDocument belongs to LoadedData, because it changes the data's own
// GetDocument.
Kind KindOf(ProductFault fault) {
  switch (fault) {
    case F::RelatedObjectQueryFails:
    case F::RelatedObjectQueryFailsWithObject:
    case F::RelatedObjectAbsent:
    case F::RelatedObjectForeign:
    case F::RepOccurrencesQueryFails:
    case F::RepOccurrencesQueryFailsWithEntries:
    case F::RepOccurrencesNullFirstEntry:
      return Kind::Occurrence;
    case F::AttributeQueryFails:
    case F::IdentificatorQueryFails:
    case F::IdentificatorQueryFailsWithObject:
    case F::IdentificatorAbsent:
    case F::IdentificatorNotConvertible:
      return Kind::Entity;
    case F::RepInstanceQueryFails:
    case F::RepInstanceQueryFailsWithObject:
    case F::RepInstanceAbsent:
    case F::RepInstanceForeign:
    case F::RepReferenceQueryFailsWithObject:
    case F::RepReferenceAbsent:
    case F::RepReferenceForeign:
      return Kind::RepOccurrence;
    case F::InstanceReferenceQueryFails:
    case F::InstanceReferenceQueryFailsWithObject:
    case F::InstanceReferenceAbsent:
    case F::InstanceReferenceForeign:
      return Kind::RepInstance;
    case F::TypeQueryFails:
    case F::LoadedDataQueryFailsWithObject:
    case F::LoadedDataForeign:
      return Kind::Reference;
    case F::LoadedDataWithoutDocument:
      return Kind::LoadedData;
  }
  // Reached just for a value outside the enumerators, as each of them has a case above.
  return Kind::Other;
}

/** `object`'s interface `I` (no reference added), or null. */
template <class I>
I* As(VOKBaseUnknown* object) {
  return static_cast<I*>(VOKFindInterface(object, I::ClassId()));
}

VOKBaseUnknown* Wrap(VOKBaseUnknown* object, ProductFault fault);

/** How a query of a stand-in answers: as the staged object did, or as the fault says. */
enum class Answer { AsStaged, Fails, FailsWithObject, Absent, Foreign };

/** An object that offers no navigation interface. */
class ForeignObject : public VOKBaseUnknown {
  VOK_DECLARE_META(ForeignObject)
};
VOK_DEFINE_CLASS_META(ForeignObject, VOKBaseUnknown, VOKTypeComponent, "VOKNull", "TestHooks")

/** Hands out what the staged query gave (`given`, with result `hr`; its reference is taken over) as
 * `answer` says; every object handed out is a new reference, a stand-in with the same fault. */
HRESULT HandOut(Answer answer, HRESULT hr, VOKBaseUnknown* given, ProductFault fault, VOKBaseUnknown*& out) {
  VOKOwnedRef<VOKBaseUnknown> owned(given);
  out = nullptr;
  switch (answer) {
    case Answer::AsStaged:
      // The staged result passes through unchanged, so a query that fails by itself still fails. A
      // null object stays null.
      out = Wrap(given, fault);
      return hr;
    case Answer::Fails:
      return E_FAIL;
    case Answer::FailsWithObject:
      // If the staged query gave no object, this gives none either, and the answer is then the
      // same as Fails.
      out = Wrap(given, fault);
      return E_FAIL;
    case Answer::Absent:
      return S_OK;
    case Answer::Foreign:
      // Does not depend on what the staged query gave: even after null or a failure the caller
      // gets S_OK and an object.
      out = new (std::nothrow) ForeignObject;
      return out ? S_OK : E_OUTOFMEMORY;
  }
  return E_FAIL;
}

/** What every stand-in shares: the object it stands in for, and its fault. It offers the
 * interfaces that object offers. */
template <class Interface>
class StandIn : public Interface {
 public:
  using Interface::QueryInterface;
  HRESULT QueryInterface(const IID& interfaceId, void** object) override {
    if (!VOKFindInterface(_staged.GetPointer(), interfaceId)) {
      if (object) *object = nullptr;
      return E_NOINTERFACE;
    }
    return Interface::QueryInterface(interfaceId, object);
  }
  void Set(VOKBaseUnknown* staged, ProductFault fault) {
    _staged = staged;
    _fault = fault;
  }

 protected:
  template <class I>
  I* Staged() const {
    return As<I>(_staged.GetPointer());
  }
  VOKBaseUnknown_var _staged;
  ProductFault _fault = F::RelatedObjectQueryFails;
};

class FaultyOccurrence : public StandIn<VOKIPLMNavOccurrence> {
  VOK_DECLARE_META(FaultyOccurrence)
 public:
  // Makes the staged query whatever the fault is, then lets HandOut keep or drop the outcome.
  // Under RelatedObjectAbsent, for example, the staged object is fetched and released again, and
  // the caller sees S_OK with null.
  HRESULT GetRelatedObject(VOKBaseUnknown*& plmObject) override {
    VOKBaseUnknown* given = nullptr;
    HRESULT hr = Staged<VOKIPLMNavOccurrence>()->GetRelatedObject(given);
    Answer answer = _fault == F::RelatedObjectQueryFails             ? Answer::Fails
                    : _fault == F::RelatedObjectQueryFailsWithObject ? Answer::FailsWithObject
                    : _fault == F::RelatedObjectAbsent               ? Answer::Absent
                    : _fault == F::RelatedObjectForeign              ? Answer::Foreign
                                                                     : Answer::AsStaged;
    return HandOut(answer, hr, given, _fault, plmObject);
  }
  // Does for a list what HandOut does for one object. Entries are appended, so what the caller's
  // list held before stays in it.
  HRESULT ListRepOccurrences(VOKListPtrVOKIPLMNavRepOccurrence& list) override {
    VOKListPtrVOKIPLMNavRepOccurrence given;
    HRESULT hr = Staged<VOKIPLMNavOccurrence>()->ListRepOccurrences(given);
    // Takes over the reference of each staged entry before the first return, so that
    // RepOccurrencesQueryFails releases them as well. These lists count from 1.
    std::vector<VOKOwnedRef<VOKBaseUnknown>> owned;
    for (int i = 1; i <= given.Size(); ++i) owned.emplace_back(given[i]);
    if (_fault == F::RepOccurrencesQueryFails) return E_FAIL;
    if (_fault == F::RepOccurrencesNullFirstEntry) list.Append(nullptr);
    for (const VOKOwnedRef<VOKBaseUnknown>& entry : owned) {
      VOKBaseUnknown* standIn = Wrap(entry.Get(), _fault);
      // The stand-in's own reference is the entry's.
      list.Append(standIn ? As<VOKIPLMNavRepOccurrence>(standIn) : nullptr);
    }
    // The list is already filled, so under RepOccurrencesQueryFailsWithEntries the caller gets
    // E_FAIL along with entries it must release.
    return _fault == F::RepOccurrencesQueryFailsWithEntries ? E_FAIL : hr;
  }
};
VOK_DEFINE_CLASS_META(FaultyOccurrence, VOKIPLMNavOccurrence, VOKTypeComponent, "VOKNull", "TestHooks")

class FaultyIdentificator : public StandIn<VOKIAdpPLMIdentificator> {
  VOK_DECLARE_META(FaultyIdentificator)
 public:
  // The identificator itself is handed out without trouble; the failure shows when its physical id
  // is read, and the string is left untouched.
  HRESULT GetPhysicalId(VOKUnicodeString&) override { return E_FAIL; }
};
VOK_DEFINE_CLASS_META(FaultyIdentificator, VOKIAdpPLMIdentificator, VOKTypeComponent, "VOKNull", "TestHooks")

class FaultyEntity : public StandIn<VOKIPLMNavEntity> {
  VOK_DECLARE_META(FaultyEntity)
 public:
  HRESULT GetAttributesValues(const VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values) override {
    // Returns before the staged object is asked, so values stays as the caller passed it.
    if (_fault == F::AttributeQueryFails) return E_FAIL;
    return Staged<VOKIPLMNavEntity>()->GetAttributesValues(names, values);
  }
  /** The identificator of its PLM component (an extension, below). */
  HRESULT GetIdentificator(VOKIAdpPLMIdentificator*& identificator) {
    identificator = nullptr;
    VOKIPLMComponent* component = Staged<VOKIPLMComponent>();
    if (!component) return E_FAIL;
    VOKIAdpPLMIdentificator* given = nullptr;
    HRESULT hr = component->GetAdpIdentificator(given);
    // Holds the staged identificator so that the paths that do not give it out release it; Detach
    // below passes the reference on to the caller.
    VOKOwnedRef<VOKIAdpPLMIdentificator> owned(given);
    switch (_fault) {
      case F::IdentificatorQueryFails:
        return E_FAIL;
      case F::IdentificatorQueryFailsWithObject:
        identificator = owned.Detach();
        return E_FAIL;
      case F::IdentificatorAbsent:
        return S_OK;
      case F::IdentificatorNotConvertible: {
        FaultyIdentificator* standIn = new (std::nothrow) FaultyIdentificator;
        if (!standIn) return E_OUTOFMEMORY;
        standIn->Set(given, _fault);
        identificator = standIn;
        return hr;
      }
      default:
        identificator = owned.Detach();
        return hr;
    }
  }
};
VOK_DEFINE_CLASS_META(FaultyEntity, VOKIPLMNavEntity, VOKTypeComponent, "VOKNull", "TestHooks")

class FaultyEComponent : public VOKIPLMComponent {
  VOK_DECLARE_META(FaultyEComponent)
 public:
  HRESULT GetAdpIdentificator(VOKIAdpPLMIdentificator*& identificator) override {
    identificator = nullptr;
    // GetImpl gives the object this extension is attached to. The cast relies on the extension
    // being declared and registered for FaultyEntity alone; attaching it to another class would
    // make the cast invalid.
    FaultyEntity* entity = static_cast<FaultyEntity*>(GetImpl());
    return entity ? entity->GetIdentificator(identificator) : E_FAIL;
  }
  static VOKBaseUnknown* MakeInstance() { return new (std::nothrow) FaultyEComponent; }
};
VOK_DEFINE_CLASS_META(FaultyEComponent, VOKIPLMComponent, VOKTypeExtension, "FaultyEntity", "TestHooks")

VOKBaseUnknown* CreateFaultyEComponent(VOKBaseUnknown* implementation, VOKBaseUnknown* outer) {
  // The creation function that the dictionary entry below names for this extension.
  return ToCreateBOA(implementation, outer, FaultyEComponent::MetaObject(), IID_VOKIPLMComponent,
                     &FaultyEComponent::MakeInstance);
}

class FaultyRepOccurrence : public StandIn<VOKIPLMNavRepOccurrence> {
  VOK_DECLARE_META(FaultyRepOccurrence)
 public:
  // Same pattern as GetRelatedObject: the fault is turned into an Answer, and faults of other
  // queries become AsStaged, which still wraps the instance so that they travel on.
  HRESULT GetRepInstance(VOKBaseUnknown*& repInstance) override {
    VOKBaseUnknown* given = nullptr;
    HRESULT hr = Staged<VOKIPLMNavRepOccurrence>()->GetRepInstance(given);
    Answer answer = _fault == F::RepInstanceQueryFails             ? Answer::Fails
                    : _fault == F::RepInstanceQueryFailsWithObject ? Answer::FailsWithObject
                    : _fault == F::RepInstanceAbsent               ? Answer::Absent
                    : _fault == F::RepInstanceForeign              ? Answer::Foreign
                                                                   : Answer::AsStaged;
    return HandOut(answer, hr, given, _fault, repInstance);
  }
  HRESULT GetRepReference(VOKBaseUnknown*& repReference) override {
    VOKBaseUnknown* given = nullptr;
    HRESULT hr = Staged<VOKIPLMNavRepOccurrence>()->GetRepReference(given);
    // Just the RepReference faults act here. The InstanceReference ones act on the instance's
    // query of the same name, so under InstanceReferenceAbsent this direct way still gives the
    // reference.
    Answer answer = _fault == F::RepReferenceQueryFailsWithObject ? Answer::FailsWithObject
                    : _fault == F::RepReferenceAbsent             ? Answer::Absent
                    : _fault == F::RepReferenceForeign            ? Answer::Foreign
                                                                  : Answer::AsStaged;
    return HandOut(answer, hr, given, _fault, repReference);
  }
};
VOK_DEFINE_CLASS_META(FaultyRepOccurrence, VOKIPLMNavRepOccurrence, VOKTypeComponent, "VOKNull", "TestHooks")

class FaultyRepInstance : public StandIn<VOKIPLMNavRepInstance> {
  VOK_DECLARE_META(FaultyRepInstance)
 public:
  HRESULT GetRepReference(VOKBaseUnknown*& repReference) override {
    VOKBaseUnknown* given = nullptr;
    HRESULT hr = Staged<VOKIPLMNavRepInstance>()->GetRepReference(given);
    // Under InstanceReferenceForeign, for example, the staged reference is released and the caller
    // gets S_OK with a ForeignObject, which fails its next interface query.
    Answer answer = _fault == F::InstanceReferenceQueryFails             ? Answer::Fails
                    : _fault == F::InstanceReferenceQueryFailsWithObject ? Answer::FailsWithObject
                    : _fault == F::InstanceReferenceAbsent               ? Answer::Absent
                    : _fault == F::InstanceReferenceForeign              ? Answer::Foreign
                                                                         : Answer::AsStaged;
    return HandOut(answer, hr, given, _fault, repReference);
  }
};
VOK_DEFINE_CLASS_META(FaultyRepInstance, VOKIPLMNavRepInstance, VOKTypeComponent, "VOKNull", "TestHooks")

class FaultyReference : public StandIn<VOKIPsiRepresentationReference> {
  VOK_DECLARE_META(FaultyReference)
 public:
  HRESULT GetRepType(VOKUnicodeString& typeName) override {
    // Leaves typeName as it was.
    if (_fault == F::TypeQueryFails) return E_FAIL;
    return Staged<VOKIPsiRepresentationReference>()->GetRepType(typeName);
  }
  // No fault concerns this query, so the staged answer stands even while TypeQueryFails is set.
  unsigned char Is3DShape() override { return Staged<VOKIPsiRepresentationReference>()->Is3DShape(); }
  /** The loaded data of its data access (an extension, below). */
  HRESULT GetLoadedData(VOKBaseUnknown*& data) {
    data = nullptr;
    // A second interface that KindOf did not look for, so unlike the main one it may be null and
    // is tested.
    VOKIPsiRepRefDataAccess* access = Staged<VOKIPsiRepRefDataAccess>();
    if (!access) return E_FAIL;
    VOKBaseUnknown* given = nullptr;
    HRESULT hr = access->GetLoadedData(given);
    // LoadedDataWithoutDocument counts as AsStaged here: the data is handed out in a
    // FaultyLoadedData, and that one withholds the document.
    Answer answer = _fault == F::LoadedDataQueryFailsWithObject ? Answer::FailsWithObject
                    : _fault == F::LoadedDataForeign            ? Answer::Foreign
                                                                : Answer::AsStaged;
    return HandOut(answer, hr, given, _fault, data);
  }
};
VOK_DEFINE_CLASS_META(FaultyReference, VOKIPsiRepresentationReference, VOKTypeComponent, "VOKNull", "TestHooks")

class FaultyERepRefDataAccess : public VOKIPsiRepRefDataAccess {
  VOK_DECLARE_META(FaultyERepRefDataAccess)
 public:
  HRESULT GetLoadedData(VOKBaseUnknown*& data) override {
    data = nullptr;
    // The cast holds for the same reason as in FaultyEComponent: this extension is registered for
    // FaultyReference alone.
    FaultyReference* reference = static_cast<FaultyReference*>(GetImpl());
    return reference ? reference->GetLoadedData(data) : E_FAIL;
  }
  static VOKBaseUnknown* MakeInstance() { return new (std::nothrow) FaultyERepRefDataAccess; }
};
VOK_DEFINE_CLASS_META(FaultyERepRefDataAccess, VOKIPsiRepRefDataAccess, VOKTypeExtension, "FaultyReference",
                      "TestHooks")

VOKBaseUnknown* CreateFaultyERepRefDataAccess(VOKBaseUnknown* implementation, VOKBaseUnknown* outer) {
  return ToCreateBOA(implementation, outer, FaultyERepRefDataAccess::MetaObject(), IID_VOKIPsiRepRefDataAccess,
                     &FaultyERepRefDataAccess::MakeInstance);
}

class FaultyLoadedData : public StandIn<VOKILinkableObject> {
  VOK_DECLARE_META(FaultyLoadedData)
 public:
  VOKDocument* GetDocument() override {
    // The data object exists and answers, but has no document behind it.
    if (_fault == F::LoadedDataWithoutDocument) return nullptr;
    return Staged<VOKILinkableObject>()->GetDocument();
  }
};
VOK_DEFINE_CLASS_META(FaultyLoadedData, VOKILinkableObject, VOKTypeComponent, "VOKNull", "TestHooks")

// The stand-ins offer their second interfaces through extensions, as the staged objects do.
VOKFillDictionary s_componentExtension(FaultyEComponent::MetaObject(), VOKIPLMComponent::MetaObject(),
                                       &CreateFaultyEComponent, nullptr, 1);
// Both entries are static objects, so the extensions are registered during static initialisation
// and Faulty needs no set-up call.
VOKFillDictionary s_dataAccessExtension(FaultyERepRefDataAccess::MetaObject(), VOKIPsiRepRefDataAccess::MetaObject(),
                                        &CreateFaultyERepRefDataAccess, nullptr, 1);

template <class T>
VOKBaseUnknown* Make(VOKBaseUnknown* staged, ProductFault fault) {
  T* standIn = new (std::nothrow) T;
  // When memory runs out the result is null, which Wrap passes on and Faulty reports as null.
  if (standIn) standIn->Set(staged, fault);
  return standIn;
}

/** A stand-in of the right kind for `object`, with one reference; `object` itself (a new reference)
 * when it is of no kind a fault concerns; null for null. */
VOKBaseUnknown* Wrap(VOKBaseUnknown* object, ProductFault fault) {
  switch (KindOf(object)) {
    case Kind::RepOccurrence:
      return Make<FaultyRepOccurrence>(object, fault);
    case Kind::Occurrence:
      return Make<FaultyOccurrence>(object, fault);
    case Kind::Entity:
      return Make<FaultyEntity>(object, fault);
    case Kind::RepInstance:
      return Make<FaultyRepInstance>(object, fault);
    case Kind::Reference:
      return Make<FaultyReference>(object, fault);
    case Kind::LoadedData:
      return Make<FaultyLoadedData>(object, fault);
    case Kind::Other:
      break;
  }
  if (object) object->AddRef();
  return object;
}

/** Whether `object`, or an object it hands out, is of `kind` (as the staged queries answer). */
bool Reaches(VOKBaseUnknown* object, Kind kind);

/** Whether `given` (a reference, taken over) is of `kind` or reaches one. */
bool ReachesThrough(VOKBaseUnknown* given, Kind kind) {
  // Keeps the object alive during the search below it and releases it afterwards, found or not.
  VOKOwnedRef<VOKBaseUnknown> owned(given);
  return given && Reaches(given, kind);
}

bool Reaches(VOKBaseUnknown* object, Kind kind) {
  const Kind own = KindOf(object);
  if (own == kind) return true;
  // Starts as null so that a query that fails without setting it counts as giving nothing.
  VOKBaseUnknown* given = nullptr;
  switch (own) {
    case Kind::Occurrence: {
      VOKIPLMNavOccurrence* occurrence = As<VOKIPLMNavOccurrence>(object);
      occurrence->GetRelatedObject(given);
      bool found = ReachesThrough(given, kind);
      VOKListPtrVOKIPLMNavRepOccurrence list;
      occurrence->ListRepOccurrences(list);
      // The call stands before "|| found" on purpose: it takes over the entry's reference, and
      // with the operands swapped the entries after a match would not be released.
      for (int i = 1; i <= list.Size(); ++i) found = ReachesThrough(list[i], kind) || found;
      return found;
    }
    case Kind::RepOccurrence: {
      VOKIPLMNavRepOccurrence* rep = As<VOKIPLMNavRepOccurrence>(object);
      rep->GetRepInstance(given);
      bool found = ReachesThrough(given, kind);
      // The first reference is already released. Without this reset, a second query that leaves
      // the pointer alone would cause the same object to be released twice.
      given = nullptr;
      rep->GetRepReference(given);
      return ReachesThrough(given, kind) || found;
    }
    case Kind::RepInstance:
      As<VOKIPLMNavRepInstance>(object)->GetRepReference(given);
      return ReachesThrough(given, kind);
    case Kind::Reference: {
      VOKIPsiRepRefDataAccess* access = As<VOKIPsiRepRefDataAccess>(object);
      // A reference without data access hands nothing out, so the search ends here.
      if (!access) return false;
      access->GetLoadedData(given);
      return ReachesThrough(given, kind);
    }
    default:
      return false;
  }
}

}  // namespace faults

using namespace faults;

void SetHttpClientFactory(HttpClientFactory factory) {
  // Read before the move below, after which the state of factory is unspecified.
  const bool standIn = static_cast<bool>(factory);
  {
    std::lock_guard<std::mutex> guard(TheFaults().lock);
    TheFaults().httpClient = std::move(factory);
  }
  VOKRegisterComponent(standalone_host::kHttpClientStandIn, standIn ? &MakeHttpClientStandIn : nullptr);
}

// Holds the lock over the registration too, so that hostSignature and the registered factory
// change together. The factory takes the same lock, so nothing may make this component from inside
// the registration.
void SetSignatureFault(SignatureFault fault) {
  Faults& f = TheFaults();
  std::lock_guard<std::mutex> guard(f.lock);
  f.signature = fault;
  if (fault == SignatureFault::None) {
    // Null when no fault was set before, so asking for None twice does nothing the second time.
    if (f.hostSignature) VOKRegisterComponent(kSignatureComponent, f.hostSignature);
    f.hostSignature = nullptr;
  } else {
    VOKComponentFactory replaced = VOKRegisterComponent(kSignatureComponent, &MakeFaultySignatureManager);
    if (replaced != &MakeFaultySignatureManager) f.hostSignature = replaced;
  }
}

void StageLoadModeServices(LoadModeServicesStage stage) {
  {
    std::lock_guard<std::mutex> guard(TheFaults().lock);
    TheFaults().loadModes = stage;
  }
  VOKRegisterComponent(standalone_host::kLoadModeServicesStandIn,
                       stage == LoadModeServicesStage::Available ? nullptr : &MakeLoadModeServicesStandIn);
}

VOKBaseUnknown* Faulty(VOKBaseUnknown* object, ProductFault fault) {
  if (!object || !Reaches(object, KindOf(fault))) return nullptr;
  VOKOwnedRef<VOKBaseUnknown> standIn(Wrap(object, fault));
  // Wrap gives the object itself back when it is of no kind a fault concerns; its extra reference
  // is released here.
  if (!standIn || standIn.Get() == object) return nullptr;
  std::lock_guard<std::mutex> guard(TheFaults().lock);
  // The list adds its own reference and the local one goes on return, which leaves the list as the
  // holder of the borrowed pointer.
  TheFaults().standIns.emplace_back(standIn.Get());
  return standIn.Get();  // the list holds it now
}

void ClearFaults() {
  // These calls take the lock themselves, so it must not be held here.
  SetHttpClientFactory(nullptr);
  SetSignatureFault(SignatureFault::None);
  StageLoadModeServices(LoadModeServicesStage::Available);
  std::vector<VOKBaseUnknown_var> standIns;
  {
    std::lock_guard<std::mutex> guard(TheFaults().lock);
    standIns.swap(TheFaults().standIns);
  }
}

}  // namespace luutest
