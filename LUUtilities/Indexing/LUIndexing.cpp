// The search context object: construction, copies, re-initialisation and settings.
#include "LUIndexing.h"

#include <map>
#include <memory>
#include <mutex>

#include "DerIntentConfig.h"
#include "LUEnvironment.h"
#include "LUOrbConnectionServices.h"
#include "LUPrint.h"
#include "PLMBasicFileUtilities.h"
#include "VOKMathPoint2Df.h"

namespace {

// Looked up once per process, by the first init().
LU_ONCE_PER_PROCESS_ENV(FakeServer, "LU_FakeServer")

// The derivation operator is shared by an object and its copies; the last holder releases it.
struct IntentConfigHolders {
  // Guards the counts only; the deletion of an operator happens after it is let go.
  std::mutex lock;
  // Holders per live operator. An entry goes when its count reaches zero, so a later operator
  // allocated at the same address starts again from nothing.
  std::map<DerIntentConfig*, int> counts;
};

IntentConfigHolders& Holders() {
  // Allocated once and never freed, so an object destroyed during static destruction can still
  // give up its share.
  static IntentConfigHolders* holders = new IntentConfigHolders;
  return *holders;
}

// Adds one holder and returns the same pointer, so it can be used directly in an initialiser. A
// new operator gets an entry at 0, raised to 1; null is passed through uncounted.
DerIntentConfig* ShareIntentConfig(DerIntentConfig* config) {
  if (!config) return nullptr;
  IntentConfigHolders& h = Holders();
  std::lock_guard<std::mutex> guard(h.lock);
  ++h.counts[config];
  return config;
}

// Drops one holder. With two holders the first call takes the count from 2 to 1 and keeps the
// operator; the second reaches 0, erases the entry and deletes it.
void ReleaseIntentConfig(DerIntentConfig* config) {
  if (!config) return;
  bool last = false;
  {
    IntentConfigHolders& h = Holders();
    std::lock_guard<std::mutex> guard(h.lock);
    auto it = h.counts.find(config);
    // A pointer without an entry is treated as held by the caller alone, and so is deleted too.
    if (it == h.counts.end() || --it->second == 0) {
      if (it != h.counts.end()) h.counts.erase(it);
      last = true;
    }
  }
  // Outside the guarded block, so the operator's destructor never runs with the lock held.
  if (last) delete config;
}

}  // namespace

LUIndexing::LUIndexing()
    : _intentConfig(nullptr),
      _bbOrigin{0, 0, 0},
      _bbSize{0, 0, 0},
      _fakeServer(0),
      _appContext(kNoApplication),
      _behaviour(kStandardBehaviour) {
  // The operator pointer must already be null here, because init() first releases whatever it
  // holds.
  init();
}

LUIndexing::LUIndexing(VOKUnicodeString& derivedObjectDir) : LUIndexing() {
  PLMBasicFileUtilities::setIndexRepository(derivedObjectDir, 1);
}

LUIndexing::LUIndexing(const LUIndexing& other)
    : _stream(other._stream),
      _intentConfig(ShareIntentConfig(other._intentConfig)),
      _docKey(other._docKey),
      _appServerURL(other._appServerURL),
      _plmIDs(other._plmIDs),
      _plmValues(other._plmValues),
      _bbOrigin{other._bbOrigin[0], other._bbOrigin[1], other._bbOrigin[2]},
      _bbSize{other._bbSize[0], other._bbSize[1], other._bbSize[2]},
      _fakeServer(other._fakeServer),
      _appContext(other._appContext),
      _behaviour(other._behaviour) {}

LUIndexing& LUIndexing::operator=(const LUIndexing& other) {
  if (this == &other) return *this;
  // The new share is counted before the old one is dropped: if both objects already hold the same
  // operator, its count goes 2, 3, 2 and never touches zero.
  DerIntentConfig* shared = ShareIntentConfig(other._intentConfig);
  releaseIntentConfig();
  _intentConfig = shared;
  _stream = other._stream;
  _docKey = other._docKey;
  _appServerURL = other._appServerURL;
  _plmIDs = other._plmIDs;
  _plmValues = other._plmValues;
  for (int i = 0; i < 3; ++i) {
    _bbOrigin[i] = other._bbOrigin[i];
    _bbSize[i] = other._bbSize[i];
  }
  _fakeServer = other._fakeServer;
  _appContext = other._appContext;
  _behaviour = other._behaviour;
  return *this;
}

LUIndexing::~LUIndexing() {
  releaseIntentConfig();
  LUOrbConnectionServices::DestroyConnectionServices();
}

void LUIndexing::releaseIntentConfig() {
  ReleaseIntentConfig(_intentConfig);
  // Cleared so that a second release, from init() or the destructor, does nothing.
  _intentConfig = nullptr;
}

// Also run on an object in use: it resets the application context and replaces the operator, while
// the behaviour, document key and stream stay. Copies sharing the former operator keep it alive.
void LUIndexing::init() {
  _fakeServer = 0;
  _appContext = kNoApplication;
  if (FakeServer().set) _fakeServer = 1;
  LUOrbConnectionServices::GetConnectionServices();
  releaseIntentConfig();
  try {
    std::unique_ptr<DerIntentConfig> config(new DerIntentConfig());
    // The unique_ptr keeps ownership until the share is counted; if recording it throws, the
    // operator is still freed.
    _intentConfig = ShareIntentConfig(config.get());
    config.release();
  } catch (...) {
    // Out of memory: the object goes on without an operator, which its operations report.
    _intentConfig = nullptr;
  }
}

void LUIndexing::setDerivedObjectDir(VOKUnicodeString& dir) {
  // This resets the application context, so setAppContext() has to come after this call.
  init();
  PLMBasicFileUtilities::setIndexRepository(dir, 1);
}

void LUIndexing::initDerivedObjectDir(VOKUnicodeString& dir) { setDerivedObjectDir(dir); }

// An unknown command is logged and leaves the context as it was; the result is 0 either way.
int LUIndexing::setAppContext(const VOKString& command) {
  if (command.Compare("MerkatSearchCmd") == 0)
    _appContext = kMerkatApplication;
  else if (command.Compare("LumenSearchCmd") == 0)
    _appContext = kLumenApplication;
  else
    LUPrint("ERROR: wrong search command: '%s'\n", command.ConvertToChar());
  return 0;
}

void LUIndexing::setBehaviour(int behaviour) {
  // A value outside the range falls back to the standard behaviour, which relies on the constants
  // being ordered.
  _behaviour =
      (behaviour >= kStandardBehaviour && behaviour <= kHyperSelectionBehaviour) ? behaviour : kStandardBehaviour;
}
int LUIndexing::getBehaviour() { return _behaviour; }
bool LUIndexing::isAButler() { return _behaviour == kButlerBehaviour; }
bool LUIndexing::isHyperSelection() { return _behaviour == kHyperSelectionBehaviour; }
bool LUIndexing::isMerkatContext() { return _appContext == kMerkatApplication; }
bool LUIndexing::isLumenContext() { return _appContext == kLumenApplication; }

void LUIndexing::getButlerId(VOKUnicodeString& id) {
  id = "";
  if (_behaviour == kButlerBehaviour) id = "StandardButler";
}

void LUIndexing::getWindowDimension(VOKMathPoint2Df& size) {
  size = _fakeServer == 1 ? VOKMathPoint2Df(800.f, 785.f) : VOKMathPoint2Df(400.f, 785.f);
}

// The pointer stays owned by the holders and may be null; init(), assignment or destruction can
// end its life.
DerIntentConfig* LUIndexing::getIntentConfig() { return _intentConfig; }

// Returns 1 without an operator, else the operator's own result. The stream is rewritten whatever
// that result is.
int LUIndexing::supersedeSpecs(LULightSpecs& specs) {
  if (!_intentConfig) return 1;
  int result = _intentConfig->supersedeSpecs(specs);
  _intentConfig->streamXMLOutput(_stream);
  return result;
}

VOKUnicodeString LUIndexing::getMetadataDir() {
  VOKUnicodeString result;
  PLMBasicFileUtilities::getIndexRepository(_docKey, result);
  return result;
}

void LUIndexing::getRepPath(VOKUnicodeString& path) {
  // Emptied first, so an empty path tells the caller of either failure below.
  path = "";
  if (_docKey.IsEmpty()) {
    LUPrint("ERROR: no output dir for derived data!!!!\n");
    return;
  }
  PLMBasicFileUtilities::getIndexRepository(_docKey, path);
  if (path.IsEmpty()) {
    LUPrint("ERROR: no output rep!!!!\n");
    return;
  }
  path.Append(VOK_PATH_SEPARATOR);
  path.Append("rep.vxr");
}

void LUIndexing::strToArray(VOKUnicodeString& text, VOKListValVOKUnicodeString& list) {
  int length = text.GetLengthInChar();
  // Shorter than the two brackets: nothing inside to split.
  if (length < 2) return;
  // Drops the first and last characters without checking that they are brackets: "[a;b]" has
  // length 5 and leaves "a;b", split into "a" and "b".
  PLMBasicFileUtilities::split(text.SubString(1, length - 2), ";", list);
}
