// The light-specs record and its hole configuration.
#include "LULightSpecs.h"

#include <cstdio>
#include <utility>

#include "LUHoleConfig.h"
#include "PLMHoleSpec.h"

// A new hole is all zeros, its direction included, so it has no usable axis until one is set.
PLMHoleSpec::PLMHoleSpec()
    : _positionX(0),
      _positionY(0),
      _positionZ(0),
      _directionX(0),
      _directionY(0),
      _directionZ(0),
      _diameter(0),
      _depth(0) {}
PLMHoleSpec::PLMHoleSpec(const PLMHoleSpec& other) = default;
PLMHoleSpec& PLMHoleSpec::operator=(const PLMHoleSpec& other) = default;
PLMHoleSpec::~PLMHoleSpec() = default;
// Exact comparison with no tolerance: two holes whose diameters differ only by rounding are
// unequal.
bool PLMHoleSpec::operator==(const PLMHoleSpec& o) const {
  return _positionX == o._positionX && _positionY == o._positionY && _positionZ == o._positionZ &&
         _directionX == o._directionX && _directionY == o._directionY && _directionZ == o._directionZ &&
         _diameter == o._diameter && _depth == o._depth;
}

LUHoleConfig::LUHoleConfig() = default;
LUHoleConfig::LUHoleConfig(const LUHoleConfig& other) = default;
LUHoleConfig::LUHoleConfig(LUHoleConfig&& other) noexcept = default;
LUHoleConfig& LUHoleConfig::operator=(const LUHoleConfig& other) = default;
LUHoleConfig& LUHoleConfig::operator=(LUHoleConfig&& other) noexcept = default;
LUHoleConfig::~LUHoleConfig() = default;
void LUHoleConfig::setHoleList(VOKListValPLMHoleSpec& holes) { _holes = holes; }
void LUHoleConfig::setHoleList(VOKListValPLMHoleSpec&& holes) {
  _holes = std::move(holes);
  // Leaves the caller's list empty even if the list type's assignment copies rather than moves.
  holes.RemoveAll();
}
const VOKListValPLMHoleSpec& LUHoleConfig::getHoleList() const { return _holes; }

LULightSpecs::LULightSpecs() : _sectionBoxes{}, _hasSectionBox{false, false, false} {}
LULightSpecs::LULightSpecs(const LULightSpecs& other) = default;
LULightSpecs& LULightSpecs::operator=(const LULightSpecs& other) = default;
LULightSpecs::~LULightSpecs() = default;

// Like each update method here, stores the value and then appends its tag to _updates, so the list
// keeps the order of the calls and repeats a tag when a part is set twice.
void LULightSpecs::updateBB(VOKMathBox& box) {
  _box = box;
  _updates.Append("box");
}

void LULightSpecs::updateHoleConfig(LUHoleConfig& config) {
  _holes = config;
  _updates.Append("holes");
}

void LULightSpecs::updateHoleConfig(LUHoleConfig&& config) {
  _holes = std::move(config);
  _updates.Append("holes");
}

void LULightSpecs::updateRepostionMatrix(VOKMathTransformation& transformation) {
  _matrix = transformation;
  _updates.Append("matrix");
}

// Keeps the name and value lists as given and also parses the three section boxes out of them,
// pairing a name with the value at the same position.
void LULightSpecs::updateSectionConfig(VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values,
                                       VOKMathPoint& origin, VOKMathPoint& size) {
  _sectionNames = names;
  _sectionValues = values;
  _sectionOrigin = origin;
  _sectionSize = size;
  static const char* const kNames[3] = {"_SectionBoundingBoxOx", "_SectionBoundingBoxOy", "_SectionBoundingBoxOz"};
  for (int axis = 0; axis < 3; ++axis) {
    // Cleared first, so an axis missing or malformed in this call does not keep the box of an
    // earlier one.
    _hasSectionBox[axis] = false;
    int position = names.Locate(kNames[axis], 1);
    // Positions count from 1 and 0 means the name is absent; a name with no value at its position
    // is skipped too.
    if (position == 0 || position > values.Size()) continue;
    double b[4];
    char end = 0;
    // "(0;0;10;5)" gives four numbers and then ')' as the fifth conversion, so the box is 0, 0,
    // 10, 5. "(0;0;10)" stops after three and is rejected. Parsing into b leaves the stored box
    // untouched on failure; text after the ')' is not looked at.
    if (std::sscanf(values[position].ConvertToChar(), " (%lf ;%lf ;%lf ;%lf %c", &b[0], &b[1], &b[2], &b[3], &end) ==
            5 &&
        end == ')') {
      for (int i = 0; i < 4; ++i) _sectionBoxes[axis][i] = b[i];
      _hasSectionBox[axis] = true;
    }
  }
  // Recorded even when no axis yielded a box.
  _updates.Append("section");
}

const VOKMathBox& LULightSpecs::getBB() const { return _box; }
const LUHoleConfig& LULightSpecs::getHoleConfig() const { return _holes; }
const VOKMathTransformation& LULightSpecs::getRepositionMatrix() const { return _matrix; }
const VOKListValVOKUnicodeString& LULightSpecs::getSectionNames() const { return _sectionNames; }
const VOKListValVOKUnicodeString& LULightSpecs::getSectionValues() const { return _sectionValues; }
const VOKMathPoint& LULightSpecs::getSectionOrigin() const { return _sectionOrigin; }
const VOKMathPoint& LULightSpecs::getSectionSize() const { return _sectionSize; }
// Axis 0, 1 or 2 stands for Ox, Oy or Oz. On false, box is left unwritten, so callers must check
// the result before using it.
bool LULightSpecs::getSectionBox(int axis, double box[4]) const {
  if (axis < 0 || axis > 2 || !_hasSectionBox[axis]) return false;
  for (int i = 0; i < 4; ++i) box[i] = _sectionBoxes[axis][i];
  return true;
}
const VOKListValVOKUnicodeString& LULightSpecs::getUpdates() const { return _updates; }
