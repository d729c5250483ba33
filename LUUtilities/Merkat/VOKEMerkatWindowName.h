// Implementation of VOKIMerkatWindowName: an extension of VOKFrmWindow.
#ifndef VOKEMerkatWindowName_h
#define VOKEMerkatWindowName_h

#include <cstdint>

#include "VOKIMerkatWindowName.h"

class VOKEMerkatWindowName : public VOKIMerkatWindowName {
 public:
  VOKEMerkatWindowName();
  ~VOKEMerkatWindowName() override;

  VOKMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;

  HRESULT GetWindowName(VOKUnicodeString& name) override;
  HRESULT SetWindowName(const VOKUnicodeString& name) override;

  static VOKMetaClass* MetaObject();
  /** Allocates and constructs one extension. */
  static VOKBaseUnknown* MakeInstance();

 private:
  // Empty until a name is set or first asked for.
  VOKUnicodeString _windowName;
  // The next number to hand out, shared by all instances; it goes up only when a name is
  // generated, so generated names do not repeat a number.
  static int32_t _windowCounter;
};

#endif
