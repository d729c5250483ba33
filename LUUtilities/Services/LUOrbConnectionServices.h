// The platform connection: login page address, platform, tenant, ticket and
// workbench, taken from the application's start-up arguments. A process-wide
// singleton.
#ifndef LUOrbConnectionServices_h
#define LUOrbConnectionServices_h

#include "LUUtilitiesExport.h"
#include "VOKUnicodeString.h"
#include "WebLogonPanel.h"

class LU_API LUOrbConnectionServices {
 public:
  /** The singleton, made when missing; null only when it cannot be allocated. */
  static LUOrbConnectionServices* GetConnectionServices();
  /** Destroys the singleton, when there is one. */
  static void DestroyConnectionServices();

  /** Fills the five outputs from the start-up arguments; negative without a "Url" argument. */
  HRESULT GetLoginInformation(VOKUnicodeString& mainURL, VOKUnicodeString& platform, VOKUnicodeString& tenant,
                              VOKUnicodeString& ticket, VOKUnicodeString& workbench);

  virtual ~LUOrbConnectionServices();

  LUOrbConnectionServices(const LUOrbConnectionServices&) = delete;
  LUOrbConnectionServices& operator=(const LUOrbConnectionServices&) = delete;

 private:
  LUOrbConnectionServices();

  WebLogonPanel _logonPanel;
  VOKUnicodeString _mainURL;
  VOKUnicodeString _platform;
  VOKUnicodeString _tenant;
  VOKUnicodeString _ticket;
  VOKUnicodeString _workbench;
  VOKUnicodeString _myAppsURL;
  VOKUnicodeString _appName;

  static LUOrbConnectionServices* _pLogonConnectionServices;
};

#endif
