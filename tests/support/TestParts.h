// Parts made by the tests with Open CASCADE, and their files.
#ifndef LUU_TEST_PARTS_H
#define LUU_TEST_PARTS_H

#include <TopoDS_Shape.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <string>
#include <vector>

namespace luutest {

/** A hole as it was cut. */
struct CutHole {
  double entry[3];      // centre of the entry
  double direction[3];  // into the material
  double diameter;
  double depth;
  bool through;  // open at both ends: entered from either end
};

struct PlateWithHoles {
  TopoDS_Shape shape;
  double size[3];  // the plate's box, from the origin
  std::vector<CutHole> holes;
};

/** A box from `corner` with the dimensions dx, dy, dz. */
TopoDS_Shape MakeBox(double dx, double dy, double dz, double x = 0, double y = 0, double z = 0);
/** A 100 x 60 x 10 plate with two through holes (from the top) and two blind holes (one from the
 * top, one from the bottom). */
PlateWithHoles MakePlateWithHoles();
/** A plate of `columns` x `rows` cells of 10 x 10, 10 thick, drilled through at the centre of
 * every cell by a hole of diameter 4. */
TopoDS_Shape MakePlateWithHoleGrid(int columns, int rows);
/** A package on a grid of balls: a body of `columns` x `rows` cells of 1 x 1, 1 thick, on the
 * bottom of which sits a ball of diameter 0.6 at the centre of every cell, sunk 0.1 into it. */
TopoDS_Shape MakeBallGridPackage(int columns, int rows);
/** A pin header as electronics makers model it: `rows` rows of `columns` square pins (0.64 wide,
 * 11.6 long, both ends chamfered) at a pitch of 2.54, each its own solid, standing in the square
 * holes of a moulded body (2.5 high) that has a pocket under every gap between two pins of a row
 * and a chamfered locating peg at each end. One compound. */
TopoDS_Shape MakeConnector(int columns, int rows);
/** A 100 x 40 x 10 box centred on the origin, then moved by `placement` (off the axes). */
TopoDS_Shape MakeTurnedBox(const gp_Trsf& placement);
/** A rotation about a slanted axis and a translation, for MakeTurnedBox. */
gp_Trsf OffAxesPlacement();

/** Cuts a drilled hole into `shape`: a cylinder of `diameter` entering at `entry` along
 * `direction` (into the material) for `depth`, ended by a drill point of `pointAngle` degrees
 * (0: a flat floor). The tool starts outside the entry, so the hole opens there; a depth past the
 * far face makes a through hole. */
TopoDS_Shape Drill(const TopoDS_Shape& shape, const gp_Pnt& entry, const gp_Dir& direction, double diameter,
                   double depth, double pointAngle = 0);
/** Cuts a countersink into `shape`: a cone of `angle` degrees, `diameter` wide at `entry`,
 * narrowing along `direction` to its apex. */
TopoDS_Shape Countersink(const TopoDS_Shape& shape, const gp_Pnt& entry, const gp_Dir& direction, double diameter,
                         double angle);

/** The STEP text `step` followed by a million points that nothing uses: the part reader takes
 * seconds to read it (about 5 s on one core here), whatever its limits, so that a test can stop,
 * end or time out a reader that is busy. */
std::string SlowStep(const std::string& step);

/** Writes `shape` (modelled in millimetres) to a STEP file whose length unit is `unit`
 * ("MM", "INCH", "M", ...). */
bool WriteStep(const TopoDS_Shape& shape, const std::string& path, const char* unit = "MM");
bool WriteStl(const TopoDS_Shape& shape, const std::string& path, bool ascii);

/** Open CASCADE writes to standard output by default; tests keep it for the system's lines. */
void SilenceOpenCascade();

}  // namespace luutest

#endif
