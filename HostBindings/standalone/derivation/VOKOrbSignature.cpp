// The geometric-signature component of the standalone host, registered by name
// when the host bindings are loaded.
#include <new>
#include <string>

#include "VOKDictionary.h"
#include "VOKIOrbSignature.h"
#include "VOKIOrbSignatureManager.h"
#include "derivation/ShapeSignature.h"

const IID IID_VOKIOrbSignatureManager = {0x6f1c2a40, 0x51d3, 0x4c8e, {0x9a, 0x21, 0x3b, 0x7e, 0x05, 0xc4, 0x18, 0x61}};
const IID IID_VOKIOrbSignature = {0x6f1c2a41, 0x51d3, 0x4c8e, {0x9a, 0x21, 0x3b, 0x7e, 0x05, 0xc4, 0x18, 0x62}};

VOK_DEFINE_INTERFACE_META(VOKIOrbSignatureManager, VOKBaseUnknown, IID_VOKIOrbSignatureManager)
VOK_DEFINE_INTERFACE_META(VOKIOrbSignature, VOKBaseUnknown, IID_VOKIOrbSignature)

// The implementations (not exported: the host bindings build with hidden visibility).
class VOKOrbSignatureImpl : public VOKIOrbSignature {
  VOK_DECLARE_META(VOKOrbSignatureImpl)
 public:
  // The text goes through a local string, and json is touched only once the signature exists, so a
  // null representation (E_INVALIDARG) or one without a surface (E_FAIL) leaves the caller's json
  // as it was.
  HRESULT GenerateQuery(VOKRep* representation, VOKUnicodeString& json) override {
    if (!representation) return E_INVALIDARG;
    try {
      std::string query;
      if (!standalone_host::ComputeShapeSignature(*representation, query)) return E_FAIL;
      json.BuildFromUTF8(query.data(), query.size());
      return S_OK;
    } catch (const std::bad_alloc&) {
      // Covers only the conversion into json: ComputeShapeSignature catches its own exceptions, so
      // running out of memory in there comes back as false and is reported as E_FAIL.
      return E_OUTOFMEMORY;
    }
  }
};

class VOKOrbSignatureManagerImpl : public VOKIOrbSignatureManager {
  VOK_DECLARE_META(VOKOrbSignatureManagerImpl)
 public:
  HRESULT GetSignature(VOKIOrbSignature** signature) override {
    if (!signature) return E_INVALIDARG;
    *signature = nullptr;
    *signature = new (std::nothrow) VOKOrbSignatureImpl();
    return *signature ? S_OK : E_OUTOFMEMORY;
  }
};

namespace {

// Without memory this returns null rather than throwing into whoever calls the factory through the
// registry.
VOKBaseUnknown* MakeSignatureManager() { return new (std::nothrow) VOKOrbSignatureManagerImpl(); }

// Ties the registration to the lifetime of a static object. Both calls must use the same name, or
// the registry would keep a pointer to MakeSignatureManager after the library holding it is
// unloaded.
struct SignatureRegistration {
  SignatureRegistration() { VOKRegisterComponent("VOKOrbSignatureManagerImpl", &MakeSignatureManager); }
  ~SignatureRegistration() { VOKUnregisterComponent("VOKOrbSignatureManagerImpl"); }
};
// Statics of one source file are built in order of definition, so the factory is registered before
// the two dictionary entries below are made.
const SignatureRegistration s_registration;

// Both interfaces can be found by their identifiers.
VOKFillDictionary s_managerEntry(IID_VOKIOrbSignatureManager, CLSID_VOKMetaClass,
                                 VOKIOrbSignatureManager::MetaObject());
VOKFillDictionary s_signatureEntry(IID_VOKIOrbSignature, CLSID_VOKMetaClass, VOKIOrbSignature::MetaObject());

}  // namespace

VOK_DEFINE_CLASS_META(VOKOrbSignatureImpl, VOKIOrbSignature, VOKTypeComponent, "VOKNull", "VOKOrbSignature")
VOK_DEFINE_CLASS_META(VOKOrbSignatureManagerImpl, VOKIOrbSignatureManager, VOKTypeComponent, "VOKNull",
                      "VOKOrbSignature")
