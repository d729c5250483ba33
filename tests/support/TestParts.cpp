/*
 * Builds solids with Open CASCADE primitives and Boolean operations, and writes them to STEP or
 * STL files. The tools that cut holes reach past the face they enter, so no face of a tool lies on
 * that face and the hole is open there. Holes are cut one after another where each is described
 * separately, and in one operation for the grids, which can have many. Dimensions are plain model
 * units, read as millimetres when a STEP file is written.
 */
#include "TestParts.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Writer.hxx>
#include <StlAPI_Writer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <cmath>
#include <gp_Ax2.hxx>

namespace luutest {

// Open CASCADE's default messenger is shared by the whole process, so this lasts after the call;
// repeating it is harmless.
void SilenceOpenCascade() { Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream)); }

TopoDS_Shape MakeBox(double dx, double dy, double dz, double x, double y, double z) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x, y, z), dx, dy, dz).Shape();
}

PlateWithHoles MakePlateWithHoles() {
  PlateWithHoles plate;
  plate.size[0] = 100;
  plate.size[1] = 60;
  plate.size[2] = 10;
  TopoDS_Shape shape = MakeBox(100, 60, 10);
  struct Cut {
    double x, y, diameter, bottom, height;  // the cutting cylinder
    CutHole hole;
  };
  // Each row pairs a cutting cylinder with the hole it leaves in the plate, whose top is at z =
  // 10. The third runs from z = 6 to 11, so the hole is 4 deep from the top; the fourth runs from
  // -1 to 7, so it is 7 deep from the bottom. A changed cylinder needs its CutHole changed too.
  const Cut cuts[] = {
      {20, 20, 10, -1, 12, {{20, 20, 10}, {0, 0, -1}, 10, 10, true}},
      {80, 20, 6, -1, 12, {{80, 20, 10}, {0, 0, -1}, 6, 10, true}},
      {50, 40, 8, 6, 5, {{50, 40, 10}, {0, 0, -1}, 8, 4, false}},
      {20, 45, 5, -1, 8, {{20, 45, 0}, {0, 0, 1}, 5, 7, false}},
  };
  for (const Cut& cut : cuts) {
    TopoDS_Shape tool =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(cut.x, cut.y, cut.bottom), gp::DZ()), cut.diameter / 2, cut.height)
            .Shape();
    shape = BRepAlgoAPI_Cut(shape, tool).Shape();
    plate.holes.push_back(cut.hole);
  }
  plate.shape = shape;
  return plate;
}

TopoDS_Shape Drill(const TopoDS_Shape& shape, const gp_Pnt& entry, const gp_Dir& direction, double diameter,
                   double depth, double pointAngle) {
  const double radius = diameter / 2;
  // The start is one unit back from the entry, and the height is depth + 1, so the cylinder still
  // ends exactly at `depth`.
  const gp_Pnt start = entry.Translated(gp_Vec(direction) * -1.0);
  TopoDS_Shape tool = BRepPrimAPI_MakeCylinder(gp_Ax2(start, direction), radius, depth + 1).Shape();
  if (pointAngle > 0) {
    // Half the point angle lies between the axis and the cone's side: a diameter of 10 and 90
    // degrees give 5 / tan(45) = 5. This tip comes on top of `depth`, which measures the cylinder
    // alone.
    const double height = radius / std::tan(pointAngle / 2 * M_PI / 180);
    const gp_Pnt bottom = entry.Translated(gp_Vec(direction) * depth);
    tool = BRepAlgoAPI_Fuse(tool, BRepPrimAPI_MakeCone(gp_Ax2(bottom, direction), radius, 0, height).Shape()).Shape();
  }
  return BRepAlgoAPI_Cut(shape, tool).Shape();
}

TopoDS_Shape Countersink(const TopoDS_Shape& shape, const gp_Pnt& entry, const gp_Dir& direction, double diameter,
                         double angle) {
  // With a diameter of 10 and 90 degrees the slope is 1: the cone is 6 in radius one unit outside,
  // 5 at the entry, and ends 5 below it. The angle must lie between 0 and 180, as the slope is
  // also a divisor.
  const double slope = std::tan(angle / 2 * M_PI / 180);  // radius lost per unit of depth
  const double outside = 1;                               // the tool starts outside the entry
  const gp_Pnt start = entry.Translated(gp_Vec(direction) * -outside);
  const double radius = diameter / 2 + outside * slope;
  TopoDS_Shape cone = BRepPrimAPI_MakeCone(gp_Ax2(start, direction), radius, 0, radius / slope).Shape();
  return BRepAlgoAPI_Cut(shape, cone).Shape();
}

namespace {

// `shape` with every tool cut out of it (BRepAlgoAPI_Cut) or fused to it (BRepAlgoAPI_Fuse), in
// one Boolean operation.
template <typename Operation>
TopoDS_Shape Combine(const TopoDS_Shape& shape, const TopTools_ListOfShape& tools) {
  // A failed operation gives a null shape, which the callers pass on unchanged.
  TopTools_ListOfShape arguments;
  arguments.Append(shape);
  Operation operation;
  operation.SetArguments(arguments);
  operation.SetTools(tools);
  operation.Build();
  return operation.IsDone() ? operation.Shape() : TopoDS_Shape();
}

}  // namespace

// Centres lie at 5, 15, 25 and so on along both axes; the cylinders run from z = -1 to 11, past
// both faces.
TopoDS_Shape MakePlateWithHoleGrid(int columns, int rows) {
  TopTools_ListOfShape tools;
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j)
      tools.Append(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(5 + 10 * i, 5 + 10 * j, -1), gp::DZ()), 2, 12).Shape());
  return Combine<BRepAlgoAPI_Cut>(MakeBox(10.0 * columns, 10.0 * rows, 10), tools);
}

// A ball centred at z = -0.2 with radius 0.3 reaches up to 0.1, so it overlaps the body and fuses
// with it instead of touching at a point.
TopoDS_Shape MakeBallGridPackage(int columns, int rows) {
  TopTools_ListOfShape tools;
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) tools.Append(BRepPrimAPI_MakeSphere(gp_Pnt(0.5 + i, 0.5 + j, -0.2), 0.3).Shape());
  return Combine<BRepAlgoAPI_Fuse>(MakeBox(columns, rows, 1), tools);
}

gp_Trsf OffAxesPlacement() {
  gp_Trsf rotation;
  rotation.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 2, 3)), 0.7);
  gp_Trsf translation;
  translation.SetTranslation(gp_Vec(15, -7, 3));
  // The right-hand factor acts first: the part turns about the origin by 0.7 radians, then moves.
  return translation * rotation;
}

TopoDS_Shape MakeTurnedBox(const gp_Trsf& placement) {
  return BRepBuilderAPI_Transform(MakeBox(100, 40, 10, -50, -20, -5), placement, Standard_True).Shape();
}

bool WriteStep(const TopoDS_Shape& shape, const std::string& path, const char* unit) {
  SilenceOpenCascade();
  Interface_Static::SetCVal("write.step.unit", unit);
  STEPControl_Writer writer;
  bool ok =
      writer.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone && writer.Write(path.c_str()) == IFSelect_RetDone;
  // The unit is a setting of the whole process, so it is put back whether or not the write
  // succeeded.
  Interface_Static::SetCVal("write.step.unit", "MM");
  return ok;
}

bool WriteStl(const TopoDS_Shape& shape, const std::string& path, bool ascii) {
  SilenceOpenCascade();
  // The STL writer only writes triangles the shape already carries; this constructor computes
  // them, within a deflection of 0.05, and stores them in the shape.
  BRepMesh_IncrementalMesh mesh(shape, 0.05);
  StlAPI_Writer writer;
  writer.ASCIIMode() = ascii;
  return writer.Write(shape, path.c_str());
}

}  // namespace luutest
