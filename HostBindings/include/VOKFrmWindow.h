// A frame window of the application.
#ifndef VOKFrmWindow_h
#define VOKFrmWindow_h

#include "VOKBaseUnknown.h"

class HB_API VOKFrmWindow : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKFrmWindow)
 public:
  VOKFrmWindow();
  ~VOKFrmWindow() override;
};

#endif
