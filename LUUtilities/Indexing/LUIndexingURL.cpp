// The address of the page to open: overrides, platform login, discovery and
// built-in defaults, remembered per search application for the process.
#include <string>

#include "LUEnvironment.h"
#include "LUIndexing.h"
#include "LUOrbConnectionServices.h"
#include "LUPrint.h"
#include "LUTrace.h"
#include "VOKAdpConnectionServices.h"

#ifndef LUU_INTERNAL_SEARCH_HOST
#error "LUU_INTERNAL_SEARCH_HOST must name the host of the internal search services"
#endif
#ifndef LUU_CATALOGUE_HOST
#error "LUU_CATALOGUE_HOST must name the host of the catalogue"
#endif
#ifndef LUU_PLAYGROUND_CATALOGUE_HOST
#error "LUU_PLAYGROUND_CATALOGUE_HOST must name the host of the catalogue playground"
#endif

namespace {

// Built-in addresses; the hosts are deployment settings.
constexpr const char* kHyperSelectionServer = "http://" LUU_INTERNAL_SEARCH_HOST "/hyperselection/semgraph.php";
constexpr const char* kLumenSimulator = "http://" LUU_INTERNAL_SEARCH_HOST "/simulators/lumen2.php";
constexpr const char* kOfficialCatalogue = "https://" LUU_CATALOGUE_HOST "/content?embeddedProfileId=ZELOSR2&connect";
constexpr const char* kCataloguePlayground = "https://" LUU_PLAYGROUND_CATALOGUE_HOST "/?embeddedProfileId=ZELOSR2";
// Taken when the platform gives no catalogue address, and by getDefaultWebMerkatURL for the full
// form.
constexpr const char* kCatalogueFallback =
    "https://" LUU_CATALOGUE_HOST "/content?embeddedProfileId=ZELOSR2&connect&devMode=true";
constexpr const char* kCatalogueRoot = "https://" LUU_CATALOGUE_HOST;

// When this is the only connected provider, getDefaultURL skips the platform login.
constexpr const char* kTestProvider = "TST";

using lu_environment::EnvValue;

LU_ONCE_PER_PROCESS_ENV(HyperSelectionServer, "KG_HyperSelectionServer")
LU_ONCE_PER_PROCESS_ENV(TestHarness, "BKX_RVT_IN")
LU_ONCE_PER_PROCESS_ENV(HarnessDownloadOnly, "RVT_Download_Only")
LU_ONCE_PER_PROCESS_ENV(LumenServer, "LU_LumenServer")
LU_ONCE_PER_PROCESS_ENV(MerkatServer, "LU_MerkatServer")
LU_ONCE_PER_PROCESS_ENV(PlaygroundServer, "LU_PlaygroundServer")
LU_ONCE_PER_PROCESS_ENV(OfficialMerkatServer, "LU_OfficialMerkatServer")

// Shared by every object; written at the end of each resolution, never cleared.
VOKUnicodeString& RememberedLumenURL() {
  // Allocated and never deleted, so the string can still be used while other static objects are
  // being destroyed at exit.
  static VOKUnicodeString* url = new VOKUnicodeString;
  return *url;
}
VOKUnicodeString& RememberedMerkatURL() {
  static VOKUnicodeString* url = new VOKUnicodeString;
  return *url;
}

}  // namespace

int LUIndexing::getDefaultURL(VOKUnicodeString& url) {
  if (_behaviour == kHyperSelectionBehaviour) {
    const EnvValue& hyper = HyperSelectionServer();
    url = hyper.set ? hyper.value.c_str() : kHyperSelectionServer;
    return 0;
  }
  if (_appContext == kMerkatApplication && !RememberedMerkatURL().IsEmpty()) {
    url = RememberedMerkatURL();
    return 0;
  }
  if (_appContext == kLumenApplication && !RememberedLumenURL().IsEmpty()) {
    url = RememberedLumenURL();
    return 0;
  }

  int result = 0;
  if (_fakeServer != 0 || (TestHarness().set && !HarnessDownloadOnly().set)) {
    url = kLumenSimulator;
  } else {
    VOKUnicodeString provider;
    getProvider(provider);
    bool testProvider = provider == kTestProvider;
    if (!testProvider) {
      LUOrbConnectionServices* services = LUOrbConnectionServices::GetConnectionServices();
      VOKUnicodeString platform, tenant, ticket, workbench;
      if (services && SUCCEEDED(services->GetLoginInformation(url, platform, tenant, ticket, workbench))) {
        LUTrace::Debug("Main URL: '%s'", url.ConvertToChar());
        LUTrace::Debug("Platform: '%s'", platform.ConvertToChar());
        LUTrace::Debug("Tenant: '%s'", tenant.ConvertToChar());
        // The ticket is a secret of the connection: only whether there is one.
        LUTrace::Debug("Ticket: %s", ticket.IsEmpty() ? "absent" : "present");
        LUTrace::Debug("Workbench: '%s'", workbench.ConvertToChar());
      } else {
        LUPrint("ERROR: impossible to get a connection on the server\n");
        result = LUIndexingResult::kNoPlatformConnection;
      }
    }

    if (_appContext == kLumenApplication) {
      if (LumenServer().set) {
        url = LumenServer().value.c_str();
      } else if (testProvider) {
        url = kLumenSimulator;
      } else {
        result = getAppServerURL(url);
        LUTrace::Debug("Lumen URL before hack: '%s'", url.ConvertToChar());
      }
    } else if (_appContext == kMerkatApplication) {
      bool overridden = true;
      if (OfficialMerkatServer().set)
        url = kOfficialCatalogue;
      else if (PlaygroundServer().set)
        url = kCataloguePlayground;
      else if (MerkatServer().set)
        url = MerkatServer().value.c_str();
      else
        overridden = false;
      if (!overridden) {
        result = getAppServerURL(url);
        if (url.IsEmpty()) {
          if (result != 0) LUPrint("ERROR: impossible to retrieve Merkat URL, error: %i\n", result);
          LUPrint("ERROR: no URL for Merkat, we take the default one !!!\n");
          url = kCatalogueFallback;
          result = 0;
        }
      }
      if (result == 0 && !url.IsEmpty() && url.SearchSubString("&connect", 0, 1) < 0) url.Append("&connect");
      LUTrace::Debug("Merkat URL: '%s'", url.ConvertToChar());
    } else {
      LUPrint("ERROR: wrong app name!!!\n");
      result = LUIndexingResult::kNoSearchApplication;
    }
  }

  LUTrace::Debug("Used URL: '%s'\n", url.ConvertToChar());
  if (_appContext == kMerkatApplication)
    RememberedMerkatURL() = url;
  else if (_appContext == kLumenApplication)
    RememberedLumenURL() = url;
  return result;
}

void LUIndexing::getDefaultWebMerkatURL(int full, VOKUnicodeString& url) {
  url = full != 0 ? kCatalogueFallback : kCatalogueRoot;
}

void LUIndexing::getProvider(VOKUnicodeString& provider) {
  provider = "";
  VOKListValVOKString providers;
  VOKAdpConnectionServices::GetConnectedProviders(providers);
  // No provider, or more than one, leaves the name empty, which getDefaultURL treats as not being
  // the test provider. The list is numbered from 1.
  if (providers.Size() == 1) provider = providers[1].ConvertToChar();
}
