// A name for a frame window of the application, added to every VOKFrmWindow
// by an extension that the object modeler creates on demand.
#ifndef VOKIMerkatWindowName_h
#define VOKIMerkatWindowName_h

#include "LUUtilitiesExport.h"
#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKUnicodeString.h"

extern LU_API const IID IID_VOKIMerkatWindowName;

class LU_API VOKIMerkatWindowName : public VOKBaseUnknown {
 public:
  VOKIMerkatWindowName();
  VOKIMerkatWindowName(const VOKIMerkatWindowName& other);
  VOKIMerkatWindowName(VOKIMerkatWindowName&& other) noexcept;
  ~VOKIMerkatWindowName() override;
  VOKIMerkatWindowName& operator=(const VOKIMerkatWindowName& other);
  VOKIMerkatWindowName& operator=(VOKIMerkatWindowName&& other) noexcept;

  /** The window's name; a window without one first receives "Window_" and the next serial number. */
  virtual HRESULT GetWindowName(VOKUnicodeString& name) = 0;
  virtual HRESULT SetWindowName(const VOKUnicodeString& name) = 0;

  static const IID& ClassId();
  static const char* ClassName();
  static VOKMetaClass* MetaObject();
  static VOKMetaClass* meta_object;
};

/** Handle on VOKIMerkatWindowName: null when the object does not offer the interface. */
class LU_API VOKIMerkatWindowName_var : public VOKTypedVar<VOKIMerkatWindowName> {
 public:
  VOKIMerkatWindowName_var();
  VOKIMerkatWindowName_var(VOKBaseUnknown* object);
  VOKIMerkatWindowName_var(const VOKBaseUnknown_var& other);
  VOKIMerkatWindowName_var(const VOKIMerkatWindowName_var& other);
  ~VOKIMerkatWindowName_var();
  VOKIMerkatWindowName_var& operator=(const VOKIMerkatWindowName_var& other);
  VOKIMerkatWindowName_var& operator=(VOKBaseUnknown* object);

  /** `object` as VOKIMerkatWindowName with a new reference, or null. */
  static VOKIMerkatWindowName* __CastTo(VOKBaseUnknown* object);
};

/** Creation function of the extension, called by the object modeler. */
extern "C++" LU_API VOKBaseUnknown* CreateBOAVOKIMerkatWindowNameVOKEMerkatWindowName(VOKBaseUnknown* implementation,
                                                                                      VOKBaseUnknown* outer);

#endif
