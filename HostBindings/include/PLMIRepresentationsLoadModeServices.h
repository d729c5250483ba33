// Load modes of representations: how much of a representation is loaded, and
// whether it can be edited.
#ifndef PLMIRepresentationsLoadModeServices_h
#define PLMIRepresentationsLoadModeServices_h

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"

/** Load modes; a representation is shown (visualization mode) until asked for more. */
enum PLMRepresentationLoadMode {
  PLMLoadModeUnloaded = 0,
  PLMLoadModeVisualization = 1,
  PLMLoadModeReadOnly = 2,
  PLMLoadModeEditable = 3
};

extern HB_API const IID IID_PLMIRepresentationsLoadModeServices;

class HB_API PLMIRepresentationsLoadModeServices : public VOKBaseUnknown {
  VOK_DECLARE_META(PLMIRepresentationsLoadModeServices)
 public:
  /** Puts every representation occurrence of `representations` into `mode`; on failure none changes. */
  virtual HRESULT ChangeLoadMode(const VOKListValVOKBaseUnknown_var& representations, int mode) = 0;
};

typedef VOKTypedVar<PLMIRepresentationsLoadModeServices> PLMIRepresentationsLoadModeServices_var;

/** The load-mode service, as a new reference. */
HB_API HRESULT VOKGetPLMLoadModeServices(PLMIRepresentationsLoadModeServices*& service);

#endif
