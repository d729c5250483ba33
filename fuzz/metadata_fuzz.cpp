// Metadata file reading: any file in place of a derivation's "metadata.xml" is read
// without harm. The reading reports the file present, keeps its lists parallel and
// holding only the geometric names, hands the record its four updates in order, gives
// the same result when read again, and releases every host object it obtained.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "LUHoleConfig.h"
#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "LULightSpecs.h"
#include "PLMBasicFileUtilities.h"
#include "PLMHoleSpec.h"
#include "StandaloneHost.h"
#include "VOKListVal.h"

namespace {

using luufuzz::Check;
using luufuzz::Same;

// Names accepted from a reading, compared whole. If the reader is changed to collect a further
// name, add it here too, or the first input holding that name aborts the run.
const char* const kGeometricNames[] = {"_BoundingBoxOrigin",    "_BoundingBox",          "_OptimizedOrientation",
                                       "_SectionBoundingBoxOx", "_SectionBoundingBoxOy", "_SectionBoundingBoxOz"};

bool IsGeometricName(const VOKUnicodeString& name) {
  for (const char* known : kGeometricNames)
    if (name == known) return true;
  return false;
}

// Compares field by field through Same, so a coordinate that reads as not a number equals itself
// in the second reading; a plain == would report a difference there.
bool SameHole(const PLMHoleSpec& a, const PLMHoleSpec& b) {
  return Same(a._positionX, b._positionX) && Same(a._positionY, b._positionY) && Same(a._positionZ, b._positionZ) &&
         Same(a._directionX, b._directionX) && Same(a._directionY, b._directionY) &&
         Same(a._directionZ, b._directionZ) && Same(a._diameter, b._diameter) && Same(a._depth, b._depth);
}

struct Stage {
  std::string metadataPath;
  LUIndexing* indexing = nullptr;
};

// One repository with one document for the whole run: only the file changes between inputs.
Stage& TheStage() {
  // The initialiser runs once, on the first call. The stage is never deleted, so its indexing
  // object stays valid for each later input.
  static Stage* stage = [] {
    Stage* s = new Stage;
    const std::string& area = luufuzz::PrivateDirectory();
    VOKStandalone::SetTemporaryArea(area + "/area");
    const std::string repository = area + "/repository";
    const std::string key = "doc-key";
    // mkdir makes one level at a time, so the repository comes before the document directory.
    if (::mkdir(repository.c_str(), 0700) != 0 || ::mkdir((repository + "/" + key).c_str(), 0700) != 0)
      luufuzz::Fail("cannot make the repository");
    s->metadataPath = repository + "/" + key + "/metadata.xml";
    s->indexing = new LUIndexing();
    PLMBasicFileUtilities::setIndexRepository(VOKUnicodeString(repository.c_str()), 1);
    // The key must equal the directory name used in metadataPath; otherwise the bytes written for
    // an input are not the ones read back.
    LUIndexingInspector::DocKey(*s->indexing) = key.c_str();
    return s;
  }();
  return *stage;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  luufuzz::SilenceStandardOutput();
  TheStage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Stage& stage = TheStage();
  luufuzz::WriteBytes(stage.metadataPath, data, size);
  // Counted once the stage exists, so its own objects are part of the baseline. The lists below
  // are still alive at both later checks, which therefore expect them to add nothing to the count.
  const long live = VOKStandalone::LiveObjectCount();

  VOKListValVOKUnicodeString names, values;
  VOKListValPLMHoleSpec holes;
  // A marker in each list shows that the reading appends and does not clear. It also shifts what
  // is read by one place.
  names.Append("before");
  values.Append("before");
  Check(LUIndexingInspector::ExtractContext(*stage.indexing, names, values, holes) == 0,
        "a present metadata file read as missing");
  Check(VOKStandalone::LiveObjectCount() == live, "extractContext left live objects behind");
  Check(names.Size() == values.Size(), "the property lists are not parallel");
  // Lists count from 1. The size test comes first, so an emptied list fails the check before it is
  // indexed.
  Check(names.Size() >= 1 && names[1] == "before" && values[1] == "before", "the lists lost what they held");
  for (int i = 2; i <= names.Size(); ++i) Check(IsGeometricName(names[i]), "a property of another name was collected");

  LULightSpecs specs;
  Check(stage.indexing->getSpecs(specs) == 0, "getSpecs did not return the reading's result");
  Check(VOKStandalone::LiveObjectCount() == live, "getSpecs left live objects behind");
  const VOKListValVOKUnicodeString& updates = specs.getUpdates();
  Check(updates.Size() == 4 && updates[1] == "holes" && updates[2] == "box" && updates[3] == "section" &&
            updates[4] == "matrix",
        "the record did not get its four updates in order");

  const VOKListValVOKUnicodeString& sectionNames = specs.getSectionNames();
  const VOKListValVOKUnicodeString& sectionValues = specs.getSectionValues();
  // The marker accounts for the difference of one: with two properties read, names holds 3 entries
  // and sectionNames 2, and entry 2 there is compared with names[3]. Checking sizes first keeps i
  // + 1 within both lists.
  Check(sectionNames.Size() == names.Size() - 1 && sectionValues.Size() == values.Size() - 1,
        "a second reading gave other properties");
  for (int i = 1; i <= sectionNames.Size(); ++i)
    Check(sectionNames[i] == names[i + 1] && sectionValues[i] == values[i + 1],
          "a second reading gave other properties");
  // No marker was put in holes, so both hole lists use the same index, and a change of order fails
  // as well.
  const VOKListValPLMHoleSpec& kept = specs.getHoleConfig().getHoleList();
  Check(kept.Size() == holes.Size(), "a second reading gave other holes");
  for (int i = 1; i <= holes.Size(); ++i) Check(SameHole(kept[i], holes[i]), "a second reading gave other holes");
  return 0;
}
