// The part reader's healing step of the mesher: its screen for crossing wires against the part
// kernel's own check, and the triangulation it gives against the part kernel's healer.
#include "MeshHealing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepMesh_Context.hxx>
#include <BRepMesh_Deflection.hxx>
#include <BRepMesh_FaceChecker.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Tool.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_Model.hxx>
#include <IMeshData_Wire.hxx>
#include <Poly_Triangulation.hxx>
#include <Precision.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <algorithm>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>
#include <string>
#include <vector>

#include "TestParts.h"

namespace {

using standalone_host::geometry::MakeModelHealer;
using standalone_host::geometry::WiresMayCross;

// The part reader's mesh parameters for a shape of this box diagonal, completed as the mesher
// completes them.
IMeshTools_Parameters Parameters(double diagonal) {
  IMeshTools_Parameters parameters;
  parameters.Deflection = diagonal * 1e-3;
  parameters.Angle = 0.5;
  parameters.Relative = Standard_False;
  parameters.InParallel = Standard_True;
  parameters.DeflectionInterior = parameters.Deflection;
  parameters.AngleInterior = 2 * parameters.Angle;
  parameters.MinSize = std::max(IMeshTools_Parameters::RelMinSize() * parameters.Deflection, Precision::Confusion());
  return parameters;
}

TopoDS_Wire Circle(double x, double y, double radius) {
  TopoDS_Wire wire =
      BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(x, y, 0), gp_Dir(0, 0, 1)), radius)));
  wire.Reverse();  // a hole
  return wire;
}

TopoDS_Wire Rectangle(double width, double height) {
  return BRepBuilderAPI_MakePolygon(gp_Pnt(0, 0, 0), gp_Pnt(width, 0, 0), gp_Pnt(width, height, 0),
                                    gp_Pnt(0, height, 0), Standard_True)
      .Wire();
}

// An outline whose wire crosses itself (a bow tie, uneven: the part kernel's check counts a
// crossing only where the loop it closes has an area).
TopoDS_Face BowTie() {
  return BRepBuilderAPI_MakeFace(
      BRepBuilderAPI_MakePolygon(gp_Pnt(0, 0, 0), gp_Pnt(10, 10, 0), gp_Pnt(10, 0, 0), gp_Pnt(0, 6, 0), Standard_True)
          .Wire(),
      Standard_True);
}

// A plate of `columns` x `rows` holes of radius 3 at a pitch of 10, and `extra` holes more.
TopoDS_Face PlateFace(int columns, int rows, const std::vector<gp_Pnt2d>& extra, double extraRadius) {
  BRepBuilderAPI_MakeFace face(gp_Pln(), Rectangle(10 * columns, 10 * rows));
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) face.Add(Circle(5 + 10 * i, 5 + 10 * j, 3));
  for (const gp_Pnt2d& centre : extra) face.Add(Circle(centre.X(), centre.Y(), extraRadius));
  return face.Face();
}

struct Part {
  const char* name;
  TopoDS_Shape (*make)();
  double diagonal;
  bool crosses;  // some face's discretised wires cross
};

const Part kParts[] = {
    {"PlateWithAGridOfHoles", [] { return luutest::MakePlateWithHoleGrid(8, 6); }, 101, false},
    {"BallGridPackage", [] { return luutest::MakeBallGridPackage(5, 4); }, 6.5, false},
    {"PinHeader", [] { return luutest::MakeConnector(4, 2); }, 16, false},
    {"FaceOfManyHoles", [] { return TopoDS_Shape(PlateFace(30, 20, {}, 0)); }, 361, false},
    {"BowTieFace", [] { return TopoDS_Shape(BowTie()); }, 14, true},
    {"PrismOfABowTie", [] { return BRepPrimAPI_MakePrism(BowTie(), gp_Vec(0, 0, 5)).Shape(); }, 15, true},
    {"FaceOfTwoOverlappingHoles", [] { return TopoDS_Shape(PlateFace(1, 1, {gp_Pnt2d(7, 5)}, 3)); }, 14, true},
    {"FaceOfAHoleAcrossItsOutline", [] { return TopoDS_Shape(PlateFace(1, 1, {gp_Pnt2d(9, 5)}, 2)); }, 14, true},
    {"FaceOfManyHolesTwoOfWhichOverlap", [] { return TopoDS_Shape(PlateFace(30, 20, {gp_Pnt2d(157, 105)}, 3)); }, 361,
     true},
};

void PrintTo(const Part& part, std::ostream* out) { *out << part.name; }

class MeshHealingTest : public ::testing::TestWithParam<Part> {};

// Every face the part kernel's check finds crossing is screened as such, and on the parts
// without crossing wires no face is: there the part kernel's check never runs.
TEST_P(MeshHealingTest, ScreenPassesEveryFaceThePartKernelFindsCrossingAndNoOther) {
  const Part& part = GetParam();
  const TopoDS_Shape shape = part.make();
  BRepMesh_Context context(IMeshTools_MeshAlgoType_Delabella);
  context.SetShape(shape);
  context.ChangeParameters() = Parameters(part.diagonal);
  ASSERT_TRUE(context.BuildModel());
  ASSERT_TRUE(context.DiscretizeEdges());
  const Handle(IMeshData_Model)& model = context.GetModel();
  int crossing = 0, screened = 0;
  for (Standard_Integer f = 0; f < model->FacesNb(); ++f) {
    const IMeshData::IFaceHandle& face = model->GetFace(f);
    // The deflections the check takes its tolerance from, as the healing takes them first.
    for (Standard_Integer w = 0; w < face->WiresNb(); ++w)
      BRepMesh_Deflection::ComputeDeflection(face->GetWire(w), context.GetParameters());
    BRepMesh_Deflection::ComputeDeflection(face, context.GetParameters());
    BRepMesh_FaceChecker checker(face, context.GetParameters());
    const bool found = !checker.Perform();
    const bool mayCross = WiresMayCross(face);
    EXPECT_TRUE(mayCross || !found) << "face " << f;
    crossing += found;
    screened += mayCross;
  }
  EXPECT_EQ(crossing > 0, part.crosses);
  EXPECT_EQ(screened > 0, part.crosses);
  if (part.crosses) {
    EXPECT_LE(screened, 2) << "only the faces whose wires cross";
  }
}

// The mesh: every face's triangulation (or its absence) is the part kernel's own, node for node.
TEST_P(MeshHealingTest, TriangulationIsThePartKernelsHealersToTheLastBit) {
  const Part& part = GetParam();
  const TopoDS_Shape stock = part.make();
  const TopoDS_Shape screened = BRepBuilderAPI_Copy(stock).Shape();
  auto mesh = [&](const TopoDS_Shape& shape, bool screen) {
    Handle(BRepMesh_Context) context = new BRepMesh_Context(IMeshTools_MeshAlgoType_Delabella);
    if (screen) context->SetModelHealer(MakeModelHealer());
    BRepMesh_IncrementalMesh mesher;
    mesher.SetShape(shape);
    mesher.ChangeParameters() = Parameters(part.diagonal);
    mesher.Perform(context);
  };
  mesh(stock, false);
  mesh(screened, true);
  TopExp_Explorer one(stock, TopAbs_FACE), other(screened, TopAbs_FACE);
  int faces = 0, meshed = 0;
  for (; one.More() && other.More(); one.Next(), other.Next(), ++faces) {
    SCOPED_TRACE("face " + std::to_string(faces));
    TopLoc_Location at1, at2;
    const Handle(Poly_Triangulation) t1 = BRep_Tool::Triangulation(TopoDS::Face(one.Current()), at1);
    const Handle(Poly_Triangulation) t2 = BRep_Tool::Triangulation(TopoDS::Face(other.Current()), at2);
    ASSERT_EQ(t1.IsNull(), t2.IsNull());
    if (t1.IsNull()) continue;
    ++meshed;
    ASSERT_EQ(t1->NbNodes(), t2->NbNodes());
    ASSERT_EQ(t1->NbTriangles(), t2->NbTriangles());
    for (Standard_Integer i = 1; i <= t1->NbNodes(); ++i)
      for (int k = 1; k <= 3; ++k) ASSERT_EQ(t1->Node(i).Coord(k), t2->Node(i).Coord(k)) << "node " << i;
    for (Standard_Integer i = 1; i <= t1->NbTriangles(); ++i) {
      Standard_Integer a1, b1, c1, a2, b2, c2;
      t1->Triangle(i).Get(a1, b1, c1);
      t2->Triangle(i).Get(a2, b2, c2);
      ASSERT_EQ(std::vector<int>({a1, b1, c1}), std::vector<int>({a2, b2, c2})) << "triangle " << i;
    }
  }
  EXPECT_FALSE(one.More() || other.More());
  EXPECT_GT(faces, 0);
  if (!part.crosses) {
    EXPECT_EQ(meshed, faces) << "every face of a sound part is meshed";
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, MeshHealingTest, ::testing::ValuesIn(kParts),
                         [](const ::testing::TestParamInfo<Part>& info) { return std::string(info.param.name); });

}  // namespace
