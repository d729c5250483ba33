// The host's derivation operator: derives a part document's search data into
// the document's directory of the index repository.
#ifndef DerIntentConfig_h
#define DerIntentConfig_h

#include "VOKListVal.h"
#include "VOKUnicodeString.h"

class VOKDocument;
class PLMFileIndexingStream;
class LULightSpecs;
class DerIntentConfigData;

class HB_API DerIntentConfig {
 public:
  DerIntentConfig();
  ~DerIntentConfig();
  DerIntentConfig(const DerIntentConfig&) = delete;
  DerIntentConfig& operator=(const DerIntentConfig&) = delete;

  /** Derives `document` under `key` with the given intents; 0 is success. */
  int run(VOKDocument* document, VOKUnicodeString& key, VOKUnicodeString& runArgument,
          VOKListValVOKUnicodeString& intents);
  /** Writes the result of the last run (with the superseded specs, if any) into `stream`. */
  void streamXMLOutput(PLMFileIndexingStream& stream);
  /** Replaces the operator's specs by `specs`; 0 is success. */
  int supersedeSpecs(LULightSpecs& specs);

 private:
  DerIntentConfigData* _data;
};

#endif
