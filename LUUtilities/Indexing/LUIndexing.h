// The search context object: which search application and page behaviour a
// search command serves, the derivation of the selected part, its metadata and
// light specs, the query messages for the page, the page address, and the text
// codecs the page uses.
#ifndef LUIndexing_h
#define LUIndexing_h

#include "LUIndexingResults.h"
#include "LUUtilitiesExport.h"
#include "PLMFileIndexingStream.h"
#include "VOKListVal.h"
#include "VOKString.h"
#include "VOKUnicodeString.h"

// Keeps the state of one search command in a single object: application, page behaviour, intent
// configuration, PLM ids and bounding box. Member functions mostly hand results back through
// reference parameters, many with an int beside them. The static text codecs use none of that
// state, so they need no object. Decoding a URL text undoes exactly what encoding did to it.
class DerIntentConfig;
class LULightSpecs;
class VOKDocument;
class VOKMathPoint;
class VOKMathPoint2Df;
class VOKMathTransformation;
class PLMHoleSpec;
typedef VOKListVal<PLMHoleSpec> VOKListValPLMHoleSpec;

class LU_API LUIndexing {
 public:
  LUIndexing();
  LUIndexing(VOKUnicodeString& derivedObjectDir);
  LUIndexing(const LUIndexing& other);
  // A member-wise copy would leave two objects holding the same _intentConfig pointer.
  LUIndexing& operator=(const LUIndexing& other);
  ~LUIndexing();

  // ---- search context ----
  /** Search applications: none yet, the Merkat catalogue ("MerkatSearchCmd"), the Lumen
   * part-reuse search ("LumenSearchCmd"). */
  static constexpr int kNoApplication = 0;
  static constexpr int kMerkatApplication = 1;
  static constexpr int kLumenApplication = 2;
  /** Page behaviours of setBehaviour: standard, butler, hyper-selection. */
  static constexpr int kStandardBehaviour = 0;
  static constexpr int kButlerBehaviour = 1;
  static constexpr int kHyperSelectionBehaviour = 2;

  void setDerivedObjectDir(VOKUnicodeString& dir);
  int setAppContext(const VOKString& command);
  void setBehaviour(int behaviour);
  int getBehaviour();
  bool isAButler();
  bool isHyperSelection();
  bool isMerkatContext();
  bool isLumenContext();
  void getButlerId(VOKUnicodeString& id);
  void getWindowDimension(VOKMathPoint2Df& size);
  DerIntentConfig* getIntentConfig();
  int supersedeSpecs(LULightSpecs& specs);
  VOKUnicodeString getMetadataDir();
  void getRepPath(VOKUnicodeString& path);
  static void strToArray(VOKUnicodeString& text, VOKListValVOKUnicodeString& list);

  // ---- derivation and query messages ----
  int deriveData(VOKUnicodeString& runArgument, VOKDocument* document, VOKUnicodeString& displayName);
  int getJSONQuery(VOKUnicodeString& json);
  int getGETPOSTMessage(VOKUnicodeString& message, VOKUnicodeString& key);
  int ConvertDocToMessage(VOKUnicodeString& message, VOKUnicodeString& key);
  void addPLMID(VOKUnicodeString& plmID, VOKUnicodeString& value);

  // ---- text codecs ----
  static void convertCharToHexa(const unsigned char* bytes, unsigned int count, char* text);
  // Gives length / 2 bytes plus a closing zero, allocated with new[]: the caller must release them
  // with delete[]. Null for an odd, zero or negative length, a null text or no memory. A bad digit
  // counts as 0, so "4G" gives 0x40.
  static unsigned char* convertHexaToChar2(const char* text, int length);
  // Decodes through convertHexaToChar2 and passes on no byte count, so a decoded zero byte ends
  // the text early. On failure the result keeps its old value.
  static void convertHexaToChar(const char* text, int length, VOKUnicodeString& result);
  // "%" is escaped too, so encoding twice changes the text again: "a b" gives "a%20b", then
  // "a%2520b". Apostrophes, hyphens and non-ASCII bytes stay as they are.
  static VOKUnicodeString encodeURL(const VOKUnicodeString& text);
  // Undoes only escapes that encodeURL writes: "%2F" becomes "/", but "%2f" (lower case) and "%41"
  // (a letter) stay. One pass, so "%2520" gives "%20".
  static VOKUnicodeString decodeURL(const VOKUnicodeString& text);

  // ---- geometric specs ----
  int getSpecs(LULightSpecs& specs);
  int getBoundingBox(VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values, VOKMathPoint& origin,
                     VOKMathPoint& size);
  int getOptimizedTransformation(VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values,
                                 VOKMathTransformation& transformation);

  // ---- page address ----
  int getDefaultURL(VOKUnicodeString& url);
  static void getDefaultWebMerkatURL(int full, VOKUnicodeString& url);
  static void getProvider(VOKUnicodeString& provider);

 private:
  void init();
  void initDerivedObjectDir(VOKUnicodeString& dir);
  void releaseIntentConfig();
  void convertIntoREST(VOKUnicodeString& rest, VOKListValVOKUnicodeString& keys, VOKListValVOKUnicodeString& values);
  int extractContext(VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values,
                     VOKListValPLMHoleSpec& holes);
  void extractComponents(VOKUnicodeString& text, double& x, double& y, double& z);
  int getAppServerURL(VOKUnicodeString& url);
  int extractURL(VOKUnicodeString& services, VOKUnicodeString& appId, VOKUnicodeString& appName, VOKUnicodeString& url);

  PLMFileIndexingStream _stream;
  // Only forward-declared above: code that deletes it needs the full class definition, or its
  // destructor may not run.
  DerIntentConfig* _intentConfig;
  VOKUnicodeString _docKey;
  VOKUnicodeString _appServerURL;
  VOKListValVOKUnicodeString _plmIDs;
  VOKListValVOKUnicodeString _plmValues;
  double _bbOrigin[3];
  double _bbSize[3];
  // Has no initialiser here, like the other plain numbers and the pointer, so every constructor
  // must set it before it is read.
  int _fakeServer;
  int _appContext;
  int _behaviour;
};

#endif
