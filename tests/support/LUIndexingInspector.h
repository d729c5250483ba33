// Reaches the private operations and fields of LUIndexing for tests.
#ifndef LUU_LUINDEXING_INSPECTOR_H
#define LUU_LUINDEXING_INSPECTOR_H

#include "LUIndexing.h"

// Forwards each static call to a non-public member of the LUIndexing passed in, holding no state
// of its own. It compiles only while LUIndexing grants this class access, so a renamed or retyped
// member there must be followed here. Accessors returning a plain reference let a test set up a
// field as well as read it, while the others give read-only views or copies.
class LUIndexingInspector {
 public:
  static VOKUnicodeString& DocKey(LUIndexing& o) { return o._docKey; }
  static VOKUnicodeString& AppServerURL(LUIndexing& o) { return o._appServerURL; }
  static PLMFileIndexingStream& Stream(LUIndexing& o) { return o._stream; }
  static VOKListValVOKUnicodeString& PLMIDs(LUIndexing& o) { return o._plmIDs; }
  static VOKListValVOKUnicodeString& PLMValues(LUIndexing& o) { return o._plmValues; }
  // Points into the object itself: the values follow later changes, and the pointer must not
  // outlive the object.
  static const double* BBOrigin(LUIndexing& o) { return o._bbOrigin; }
  static const double* BBSize(LUIndexing& o) { return o._bbSize; }
  static int AppContext(LUIndexing& o) { return o._appContext; }
  static int FakeServer(LUIndexing& o) { return o._fakeServer; }
  /** Leaves the object without a derivation operator, as before its first initialisation. */
  static void InitDerivedObjectDir(LUIndexing& o, VOKUnicodeString& dir) { o.initDerivedObjectDir(dir); }
  /** Leaves the object without a derivation operator (releasing its share). */
  static void DropIntentConfig(LUIndexing& o) { o.releaseIntentConfig(); }
  static void ConvertIntoREST(LUIndexing& o, VOKUnicodeString& rest, VOKListValVOKUnicodeString& keys,
                              VOKListValVOKUnicodeString& values) {
    o.convertIntoREST(rest, keys, values);
  }
  // Hands back the method's own return code unchanged, so a test can check it together with the
  // lists filled through the references.
  static int ExtractContext(LUIndexing& o, VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values,
                            VOKListValPLMHoleSpec& holes) {
    return o.extractContext(names, values, holes);
  }
  static void ExtractComponents(LUIndexing& o, VOKUnicodeString& text, double& x, double& y, double& z) {
    o.extractComponents(text, x, y, z);
  }
  static int GetAppServerURL(LUIndexing& o, VOKUnicodeString& url) { return o.getAppServerURL(url); }
  static int ExtractURL(LUIndexing& o, VOKUnicodeString& services, VOKUnicodeString& appId, VOKUnicodeString& appName,
                        VOKUnicodeString& url) {
    return o.extractURL(services, appId, appName, url);
  }
};

#endif
