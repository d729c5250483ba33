// The light geometric specs of a part, from its metadata file.
#include <utility>

#include "LUHoleConfig.h"
#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "LUPrint.h"
#include "PLMBasicFileUtilities.h"
#include "PLMHoleSpec.h"
#include "VOKMathBox.h"
#include "VOKMathPoint.h"
#include "VOKMathTransformation.h"

int LUIndexing::getSpecs(LULightSpecs& specs) {
  VOKListValVOKUnicodeString names;
  VOKListValVOKUnicodeString values;
  VOKListValPLMHoleSpec holes;
  LUHoleConfig holeConfig;

  int result = extractContext(names, values, holes);

  // The list goes on to the record: moved, never copied (a part may have thousands of holes).
  holeConfig.setHoleList(std::move(holes));
  specs.updateHoleConfig(std::move(holeConfig));

  VOKMathPoint origin(0, 0, 0);
  VOKMathPoint size(0, 0, 0);
  getBoundingBox(names, values, origin, size);
  VOKMathPoint farCorner = origin + size;
  VOKMathBox box(origin, farCorner, 1);
  specs.updateBB(box);

  specs.updateSectionConfig(names, values, origin, size);

  VOKMathTransformation transformation;
  getOptimizedTransformation(names, values, transformation);
  specs.updateRepostionMatrix(transformation);

  return result;
}

int LUIndexing::getBoundingBox(VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values,
                               VOKMathPoint& origin, VOKMathPoint& size) {
  struct Target {
    const char* name;
    VOKMathPoint& point;
    double* kept;
  } targets[] = {{"_BoundingBoxOrigin", origin, _bbOrigin}, {"_BoundingBox", size, _bbSize}};

  for (Target& target : targets) {
    int position = names.Locate(target.name, 1);
    // Positions start at 1, and 0 stands for an absent name. The property is then skipped, and
    // both the caller's point and the copy kept in the object hold on to their earlier values.
    if (position == 0 || position > values.Size()) {
      LUPrint("ERROR: impossible to retreive BB dimension\n");
      continue;
    }
    VOKUnicodeString value = values[position];
    double x = 0, y = 0, z = 0;
    extractComponents(value, x, y, z);
    target.point.SetCoord(x, y, z);
    target.kept[0] = x;
    target.kept[1] = y;
    target.kept[2] = z;
  }
  return 0;
}

int LUIndexing::getOptimizedTransformation(VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values,
                                           VOKMathTransformation& transformation) {
  int position = names.Locate("_OptimizedOrientation", 1);
  if (position == 0 || position > values.Size()) {
    LUPrint("ERROR: impossible to retreive optimized orientation\n");
    return 0;
  }
  VOKUnicodeString& value = values[position];
  if (value.IsEmpty()) return 0;

  VOKListValVOKUnicodeString pieces;
  // Drops the first and the last character, so that "(a;b)" would be split as "a;b".
  PLMBasicFileUtilities::split(value.SubString(1, value.GetLengthInChar() - 2), ";", pieces);
  // Any other number of pieces leaves the transformation as the caller passed it, and the result
  // is still 0.
  if (pieces.Size() != 12) return 0;
  // A piece that holds no number contributes 0.
  double coefficients[12] = {0};
  for (int i = 1; i <= 12; ++i) pieces[i].ConvertToNum(&coefficients[i - 1], "%le");
  transformation.SetCoefficients(coefficients, 12);
  return 0;
}
