#include "DerIntentConfig.h"

#include "HostObjectCount.h"
#include "PLMFileIndexingStream.h"

// What one operator keeps between a run and its output.
class DerIntentConfigData {
 public:
  std::string output;
};

// Counted only once the allocation has succeeded: if new throws, no destructor runs to lower the
// count again.
DerIntentConfig::DerIntentConfig() : _data(new DerIntentConfigData) { vok_standalone::ObjectCreated(); }

DerIntentConfig::~DerIntentConfig() {
  delete _data;
  vok_standalone::ObjectDestroyed();
}

int DerIntentConfig::run(VOKDocument* document, VOKUnicodeString&, VOKUnicodeString&, VOKListValVOKUnicodeString&) {
  // Part derivation is provided by the geometry back end; without a document there is nothing to derive.
  return document ? 2 : 1;
}

void DerIntentConfig::streamXMLOutput(PLMFileIndexingStream& stream) {
  stream.write(_data->output.data(), _data->output.size());
}

int DerIntentConfig::supersedeSpecs(LULightSpecs&) { return 0; }
