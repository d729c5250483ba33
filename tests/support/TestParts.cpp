/*
 * Builds the solids that tests use as parts and writes them as STEP or STL files. Shapes start
 * from primitives and are cut or fused by Boolean operations, one tool at a time for the simple
 * parts and with all tools in a single operation for the grids and the connector, where there can
 * be hundreds. Tools reach past the faces they cut, and fused pieces overlap, so that the
 * operations seldom meet coinciding faces. The file writers silence the library's messages first
 * and depend on its process-wide settings.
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
#include <BRepPrimAPI_MakeWedge.hxx>
#include <BRep_Builder.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Writer.hxx>
#include <StlAPI_Writer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <cmath>
#include <gp_Ax2.hxx>
#include <string>

namespace luutest {

void SilenceOpenCascade() { Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream)); }

TopoDS_Shape MakeBox(double dx, double dy, double dz, double x, double y, double z) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x, y, z), dx, dy, dz).Shape();
}

// Each row pairs a cutting cylinder with the hole a reader is expected to find, so the two must be
// changed together.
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
  // The plate spans z 0 to 10. The third cylinder runs from 6 to 11 and leaves a blind hole 4 deep
  // from the top; the fourth runs from -1 to 7 and leaves one 7 deep from below. The first two run
  // from -1 to 11 and go through.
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

// `direction` points into the material. The cylinder starts 1 before the entry and is 1 longer, so
// it still ends at `depth`. The conical tip lies beyond `depth`: for a diameter of 10 and a point
// angle of 118 it adds 5 / tan(59°), about 3. A point angle of 0 leaves a flat bottom.
TopoDS_Shape Drill(const TopoDS_Shape& shape, const gp_Pnt& entry, const gp_Dir& direction, double diameter,
                   double depth, double pointAngle) {
  const double radius = diameter / 2;
  const gp_Pnt start = entry.Translated(gp_Vec(direction) * -1.0);
  TopoDS_Shape tool = BRepPrimAPI_MakeCylinder(gp_Ax2(start, direction), radius, depth + 1).Shape();
  if (pointAngle > 0) {
    const double height = radius / std::tan(pointAngle / 2 * M_PI / 180);
    const gp_Pnt bottom = entry.Translated(gp_Vec(direction) * depth);
    tool = BRepAlgoAPI_Fuse(tool, BRepPrimAPI_MakeCone(gp_Ax2(bottom, direction), radius, 0, height).Shape()).Shape();
  }
  return BRepAlgoAPI_Cut(shape, tool).Shape();
}

TopoDS_Shape Countersink(const TopoDS_Shape& shape, const gp_Pnt& entry, const gp_Dir& direction, double diameter,
                         double angle) {
  const double slope = std::tan(angle / 2 * M_PI / 180);  // radius lost per unit of depth
  const double outside = 1;                               // the tool starts outside the entry
  const gp_Pnt start = entry.Translated(gp_Vec(direction) * -outside);
  // Widened so that the cone has the asked diameter at the entry itself. For a diameter of 10 and
  // an angle of 90 the slope is 1: the radius is 6 at the start and 5 at the entry, and the tip
  // lies 5 deep.
  const double radius = diameter / 2 + outside * slope;
  TopoDS_Shape cone = BRepPrimAPI_MakeCone(gp_Ax2(start, direction), radius, 0, radius / slope).Shape();
  return BRepAlgoAPI_Cut(shape, cone).Shape();
}

namespace {

// `shape` with every tool cut out of it (BRepAlgoAPI_Cut) or fused to it (BRepAlgoAPI_Fuse), in
// one Boolean operation.
template <typename Operation>
TopoDS_Shape Combine(const TopoDS_Shape& shape, const TopTools_ListOfShape& tools) {
  TopTools_ListOfShape arguments;
  arguments.Append(shape);
  Operation operation;
  operation.SetArguments(arguments);
  operation.SetTools(tools);
  operation.Build();
  // A failed operation gives a null shape, which callers pass on unchecked by this function.
  return operation.IsDone() ? operation.Shape() : TopoDS_Shape();
}

}  // namespace

// Holes of diameter 4 at a pitch of 10, all through: 3 columns give a plate 30 long with centres
// at 5, 15 and 25.
TopoDS_Shape MakePlateWithHoleGrid(int columns, int rows) {
  TopTools_ListOfShape tools;
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j)
      tools.Append(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(5 + 10 * i, 5 + 10 * j, -1), gp::DZ()), 2, 12).Shape());
  return Combine<BRepAlgoAPI_Cut>(MakeBox(10.0 * columns, 10.0 * rows, 10), tools);
}

TopoDS_Shape MakeBallGridPackage(int columns, int rows) {
  TopTools_ListOfShape tools;
  // Each ball reaches from z -0.5 to 0.1, so it overlaps the body and fuses with it.
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) tools.Append(BRepPrimAPI_MakeSphere(gp_Pnt(0.5 + i, 0.5 + j, -0.2), 0.3).Shape());
  return Combine<BRepAlgoAPI_Fuse>(MakeBox(columns, rows, 1), tools);
}

// The result is a compound, not one solid: the pins come first, row by row, each a solid of its
// own, and the body comes last.
TopoDS_Shape MakeConnector(int columns, int rows) {
  const double pitch = 2.54, pin = 0.64, height = 2.5, margin = 2.0, chamfer = 0.2;
  const double length = columns * pitch, width = rows * pitch;
  // A pin: 3 below the body, 6.1 above it, both ends chamfered as a press-fit pin's are (a
  // frustum of a square pyramid on each end of a square bar).
  const double pinLow = -3.0, pinHigh = height + 6.1;
  auto end = [&](double z, double toward) {
    // The wedge's second axis, along which it narrows, is `toward` (up or down).
    const gp_Ax2 axes(gp_Pnt(-pin / 2, toward > 0 ? pin / 2 : -pin / 2, z), gp_Dir(0, -toward, 0), gp::DX());
    // Narrows the square from 0.64 to 0.24 a side over the height of the chamfer.
    return BRepPrimAPI_MakeWedge(axes, pin, chamfer, pin, chamfer, chamfer, pin - chamfer, pin - chamfer).Shape();
  };
  TopTools_ListOfShape ends;
  ends.Append(end(pinHigh - chamfer, 1));
  ends.Append(end(pinLow + chamfer, -1));
  // The bar stops one chamfer short of each tip, from -2.8 to 8.4, and the two ends complete it to
  // -3 and 8.6. The pin is modelled once around the z axis and copied to each place below.
  const TopoDS_Shape model = Combine<BRepAlgoAPI_Fuse>(
      MakeBox(pin, pin, pinHigh - pinLow - 2 * chamfer, -pin / 2, -pin / 2, pinLow + chamfer), ends);
  // The body: a locating peg under each end (its tip chamfered), a square hole for every pin and a
  // pocket moulded into its underside between each two pins of a row.
  TopTools_ListOfShape pegs;
  for (double x : {-margin / 2, length + margin / 2}) {
    // The peg rises 0.1 into the body so that the two fuse; its tip tapers from -1.3 to -1.5.
    pegs.Append(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, width / 2, -1.3), gp::DZ()), 0.6, 1.4).Shape());
    pegs.Append(
        BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(x, width / 2, -1.5), gp::DZ()), 0.6 - chamfer, 0.6, chamfer).Shape());
  }
  const TopoDS_Shape body = Combine<BRepAlgoAPI_Fuse>(MakeBox(length + 2 * margin, width, height, -margin, 0, 0), pegs);
  TopTools_ListOfShape cuts;
  BRep_Builder builder;
  TopoDS_Compound connector;
  builder.MakeCompound(connector);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      const double x = pitch / 2 + pitch * i, y = pitch / 2 + pitch * j;
      cuts.Append(MakeBox(pin, pin, height + 2, x - pin / 2, y - pin / 2, -1));
      // A row has one pocket fewer than pins. The pocket ends at z 1.2, inside the body of 2.5,
      // while the pin's hole above goes right through.
      if (i + 1 < columns) cuts.Append(MakeBox(1.2, 1.6, 2.2, x + pitch / 2 - 0.6, y - 0.8, -1));
      gp_Trsf place;
      place.SetTranslation(gp_Vec(x, y, 0));
      builder.Add(connector, BRepBuilderAPI_Transform(model, place, Standard_True).Shape());
    }
  builder.Add(connector, Combine<BRepAlgoAPI_Cut>(body, cuts));
  return connector;
}

gp_Trsf OffAxesPlacement() {
  gp_Trsf rotation;
  rotation.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 2, 3)), 0.7);
  gp_Trsf translation;
  translation.SetTranslation(gp_Vec(15, -7, 3));
  // The right factor applies first: the shape turns about the origin and is then moved, so the
  // origin lands at (15, -7, 3).
  return translation * rotation;
}

TopoDS_Shape MakeTurnedBox(const gp_Trsf& placement) {
  // The box is centred on the origin, so its centre lands where the placement takes the origin.
  return BRepBuilderAPI_Transform(MakeBox(100, 40, 10, -50, -20, -5), placement, Standard_True).Shape();
}

// Makes a STEP text long to read by adding a million points, some 42 million bytes, that no other
// entity refers to. They go before the last ENDSEC, which closes the data section, as the header
// has one of its own. Their numbers start at 100000, so `step` must use lower ones. Without an
// ENDSEC the result is empty.
std::string SlowStep(const std::string& step) {
  std::string text = step;
  const size_t end = text.rfind("ENDSEC;");
  if (end == std::string::npos) return "";
  std::string points;
  for (int i = 0; i < 1000000; ++i) points += "#" + std::to_string(100000 + i) + " = CARTESIAN_POINT('',(1.,2.,3.));\n";
  return text.insert(end, points);
}

bool WriteStep(const TopoDS_Shape& shape, const std::string& path, const char* unit) {
  SilenceOpenCascade();
  Interface_Static::SetCVal("write.step.unit", unit);
  STEPControl_Writer writer;
  bool ok =
      writer.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone && writer.Write(path.c_str()) == IFSelect_RetDone;
  // The unit is a setting of the whole process, so it goes back to millimetres for later writers,
  // even after a failure.
  Interface_Static::SetCVal("write.step.unit", "MM");
  return ok;
}

bool WriteStl(const TopoDS_Shape& shape, const std::string& path, bool ascii) {
  SilenceOpenCascade();
  // Meshing stores the triangles in the shape itself, where the writer finds them; 0.05 bounds how
  // far they stray from the true surface.
  BRepMesh_IncrementalMesh mesh(shape, 0.05);
  StlAPI_Writer writer;
  writer.ASCIIMode() = ascii;
  return writer.Write(shape, path.c_str());
}

}  // namespace luutest
