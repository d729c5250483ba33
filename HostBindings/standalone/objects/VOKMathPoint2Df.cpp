/*
 * Keeps two float coordinates that are set and read together and compared exactly, with no
 * tolerance.
 */
#include "VOKMathPoint2Df.h"

VOKMathPoint2Df::VOKMathPoint2Df(float px, float py) : x(px), y(py) {}
void VOKMathPoint2Df::SetCoord(float px, float py) {
  x = px;
  y = py;
}
void VOKMathPoint2Df::GetCoord(float& px, float& py) const {
  px = x;
  py = y;
}
bool VOKMathPoint2Df::operator==(const VOKMathPoint2Df& other) const { return x == other.x && y == other.y; }
