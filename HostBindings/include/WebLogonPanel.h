// The host's web logon panel; the library only makes and destroys it.
#ifndef WebLogonPanel_h
#define WebLogonPanel_h

#include "VOKTypes.h"

class HB_API WebLogonPanel {
 public:
  explicit WebLogonPanel(bool embedded);
  ~WebLogonPanel();
  WebLogonPanel(const WebLogonPanel&) = delete;
  WebLogonPanel& operator=(const WebLogonPanel&) = delete;
  bool IsEmbedded() const;

 private:
  bool _embedded;
};

#endif
