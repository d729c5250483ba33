// Stand-ins for a few services of the standalone host. Each time one of these services is needed,
// the host asks the object modeler for a component of the stand-in's name; when none is registered
// (in every program the project ships) the host's own serves. The project's test support
// registers them to make a step fail that no real server or component can make fail: the failing
// code is the stand-in's, never the host's. The interfaces are inline through and through (their
// meta classes too): each module that uses one keeps its own copy, and the host exports none.
#ifndef StandIns_h
#define StandIns_h

#include "PLMIRepresentationsLoadModeServices.h"
#include "VOKBaseUnknown.h"
#include "VOKDictionary.h"
#include "net/HttpClientBackend.h"

namespace standalone_host {

constexpr const char* kHttpClientStandIn = "VOKStandaloneHttpClientStandIn";
const IID IID_VOKIHttpClientStandIn = {0x3e0b9a51, 0x7c2d, 0x4f61, {0x8a, 0x4e, 0x21, 0x9d, 0x5c, 0x07, 0xb3, 0x11}};

/** Gives the backend that a new VOKHttpClient works through (owned by the client; null: the client
 * can make no request). */
class VOKIHttpClientStandIn : public VOKBaseUnknown {
 public:
  static VOKMetaClass* MetaObject() {
    static VOKMetaClass* meta = new VOKMetaClass(&IID_VOKIHttpClientStandIn, "VOKIHttpClientStandIn",
                                                 VOKBaseUnknown::MetaObject(), nullptr, VOKTypeInterface);
    return meta;
  }
  virtual HttpClientBackend* NewBackend() = 0;
};

constexpr const char* kLoadModeServicesStandIn = "VOKStandaloneLoadModeServicesStandIn";
const IID IID_VOKILoadModeServicesStandIn = {
    0x3e0b9a52, 0x7c2d, 0x4f61, {0x8a, 0x4e, 0x21, 0x9d, 0x5c, 0x07, 0xb3, 0x12}};

/** Answers VOKGetPLMLoadModeServices in the host's place. */
class VOKILoadModeServicesStandIn : public VOKBaseUnknown {
 public:
  static VOKMetaClass* MetaObject() {
    static VOKMetaClass* meta = new VOKMetaClass(&IID_VOKILoadModeServicesStandIn, "VOKILoadModeServicesStandIn",
                                                 VOKBaseUnknown::MetaObject(), nullptr, VOKTypeInterface);
    return meta;
  }
  virtual HRESULT GetService(PLMIRepresentationsLoadModeServices*& service) = 0;
};

/** The stand-in registered under `name`, as `interfaceId`, with one reference; null when none is. */
template <class Interface>
Interface* FindStandIn(const char* name, const IID& interfaceId) {
  void* found = nullptr;
  if (FAILED(VOKInstantiateComponent(name, interfaceId, &found)) || !found) return nullptr;
  return static_cast<Interface*>(static_cast<VOKBaseUnknown*>(found));
}

}  // namespace standalone_host

#endif
