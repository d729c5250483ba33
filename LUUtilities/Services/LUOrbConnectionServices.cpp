/*
 * Composes the login page address and the session values from the start-up arguments and keeps
 * them in one object made on first demand. GetLoginInformation reads each argument through
 * ReadArgument, builds the address, fills the outputs and then copies them into the members.
 * GetConnectionServices hands out the object until DestroyConnectionServices ends it.
 */
#include "LUOrbConnectionServices.h"

#include <new>

#include "LUEnvironment.h"
#include "VOKSysTSUnicodeString.h"
#include "WVYSysTSGetArg.h"

LUOrbConnectionServices* LUOrbConnectionServices::_pLogonConnectionServices = nullptr;

namespace {

// The tenant when no "tenant" argument is given; looked up at its first use.
LU_ONCE_PER_PROCESS_ENV(OnlineInstance, "QX_ONLINE_INSTANCE")

long ReadArgument(const char* name, VOKSysTSUnicodeString& value) {
  int first = 0, second = 0;
  value = "";
  return WVYSysTSGetArg(name, first, second, value);
}

}  // namespace

LUOrbConnectionServices::LUOrbConnectionServices() : _logonPanel(true) {}

LUOrbConnectionServices::~LUOrbConnectionServices() = default;

LUOrbConnectionServices* LUOrbConnectionServices::GetConnectionServices() {
  if (!_pLogonConnectionServices) _pLogonConnectionServices = new (std::nothrow) LUOrbConnectionServices();
  return _pLogonConnectionServices;
}

void LUOrbConnectionServices::DestroyConnectionServices() {
  if (!_pLogonConnectionServices) return;
  // Pointers handed out earlier dangle from here on; the next GetConnectionServices makes a new
  // object with empty members.
  delete _pLogonConnectionServices;
  _pLogonConnectionServices = nullptr;
}

HRESULT LUOrbConnectionServices::GetLoginInformation(VOKUnicodeString& mainURL, VOKUnicodeString& platform,
                                                     VOKUnicodeString& tenant, VOKUnicodeString& ticket,
                                                     VOKUnicodeString& workbench) {
  if (!_mainURL.IsEmpty() && !_platform.IsEmpty() && !_tenant.IsEmpty() && !_ticket.IsEmpty() &&
      !_myAppsURL.IsEmpty()) {
    mainURL = _mainURL;
    platform = _platform;
    tenant = _tenant;
    ticket = _ticket;
    workbench = _workbench;
  }

  VOKSysTSUnicodeString urlText, tenantText, workbenchText, myAppsText, appNameText, ticketText;
  long result = ReadArgument("Url", urlText);
  // The environment value steps in only when the read fails; a tenant read as empty text stays
  // empty, and the address then ends after the auto-login parameter.
  if (ReadArgument("tenant", tenantText) < 0) tenantText = OnlineInstance().value.c_str();
  ReadArgument("workbench", workbenchText);
  ReadArgument("MyAppsURL", myAppsText);
  ReadArgument("AppName", appNameText);
  ReadArgument("Cas", ticketText);

  // Only a failed "Url" read ends the call, and it does so before any member changes.
  if (result < 0) return static_cast<HRESULT>(result);

  VOKSysTSUnicodeString address = urlText;
  // Keeps one slash before the page name: "a/b" has its last slash at 1, not at 2, so one is
  // added, while "a/b/" stays as it is.
  if (address.SearchSubStringBackward("/", 0) != address.GetLengthInChar() - 1) address.Append("/");
  address.Append("qxeLogin.jsp?disableAutoLogin=true");
  if (tenantText.GetLengthInChar() > 0) {
    // "OnPremise" drops just the Platform parameter; tenant and preferred still follow.
    if (tenantText != VOKSysTSUnicodeString("OnPremise")) {
      address.Append("&Platform=");
      address.Append(urlText);
    }
    address.Append("&tenant=");
    address.Append(tenantText);
    address.Append("&preferred=true");
  }

  mainURL = address.ConvertToChar();
  platform = urlText.ConvertToChar();
  tenant = tenantText.ConvertToChar();
  ticket = ticketText.ConvertToChar();
  _myAppsURL = myAppsText.ConvertToChar();
  _appName = appNameText.ConvertToChar();

  if (workbenchText.GetLengthInChar() > 0)
    workbench = workbenchText.ConvertToChar();
  else if (!_appName.IsEmpty())
    workbench = _appName;
  else
    workbench = "DefaultWorkBench";

  _mainURL = mainURL;
  _platform = platform;
  _tenant = tenant;
  _ticket = ticket;
  _workbench = workbench;
  return static_cast<HRESULT>(result);
}
