// The host's record of a part's light geometric specs. It keeps copies of what
// it receives, and the order in which it received them.
//
// Section values: the property "_SectionBoundingBoxOx" (likewise Oy, Oz) holds
// the 2D box of the part's section by the plane through the bounding box's
// centre normal to that axis, as "(umin;vmin;umax;vmax)", where (u, v) are the
// two other axes in order (Ox: y, z; Oy: x, z; Oz: x, y).
#ifndef LULightSpecs_h
#define LULightSpecs_h

#include "LUHoleConfig.h"
#include "VOKListVal.h"
#include "VOKMathBox.h"
#include "VOKMathPoint.h"
#include "VOKMathTransformation.h"

class HB_API LULightSpecs {
 public:
  LULightSpecs();
  LULightSpecs(const LULightSpecs& other);
  LULightSpecs& operator=(const LULightSpecs& other);
  ~LULightSpecs();

  void updateBB(VOKMathBox& box);
  void updateHoleConfig(LUHoleConfig& config);
  /** The same, taking the configuration over instead of copying it. */
  void updateHoleConfig(LUHoleConfig&& config);
  void updateRepostionMatrix(VOKMathTransformation& transformation);
  /** Keeps the lists and points, and reads the three section values from the lists. */
  void updateSectionConfig(VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values, VOKMathPoint& origin,
                           VOKMathPoint& size);

  const VOKMathBox& getBB() const;
  const LUHoleConfig& getHoleConfig() const;
  const VOKMathTransformation& getRepositionMatrix() const;
  const VOKListValVOKUnicodeString& getSectionNames() const;
  const VOKListValVOKUnicodeString& getSectionValues() const;
  const VOKMathPoint& getSectionOrigin() const;
  const VOKMathPoint& getSectionSize() const;
  /** The section box normal to axis 0 (x), 1 (y) or 2 (z) as umin, vmin, umax, vmax; false when
   * the record has none. */
  bool getSectionBox(int axis, double box[4]) const;
  /** The update operations received, in order: "holes", "box", "section", "matrix". */
  const VOKListValVOKUnicodeString& getUpdates() const;

 private:
  VOKMathBox _box;
  LUHoleConfig _holes;
  VOKMathTransformation _matrix;
  VOKListValVOKUnicodeString _sectionNames;
  VOKListValVOKUnicodeString _sectionValues;
  VOKMathPoint _sectionOrigin;
  VOKMathPoint _sectionSize;
  double _sectionBoxes[3][4];
  bool _hasSectionBox[3];
  VOKListValVOKUnicodeString _updates;
};

#endif
