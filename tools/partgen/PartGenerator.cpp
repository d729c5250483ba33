/*
 * Builds small parametric solids with Open CASCADE and writes them as STEP or binary STL. A family
 * index picks a shape function from one table; that function takes its sizes from a Draw seeded by
 * family, member and set, and joins or cuts simple solids. MakePlacedMember then turns and moves
 * the result by a placement drawn from a separately salted sequence. Failure travels as a null
 * shape, which WriteShape turns into false. The table's order and the order of draws inside a
 * shape function are part of the result: a new draw in the middle changes the sizes drawn after
 * it.
 */
#include "PartGenerator.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StlAPI_Writer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Quaternion.hxx>

namespace luu_partgen {

namespace {

const double kPi = 3.14159265358979323846;

// The member's numbers: the same on every platform (no library distribution). Set 0 is the
// benchmark's members; another set seeds every draw anew and draws the counts too, which set 0
// steps through by member.
class Draw {
 public:
  // Unsigned arithmetic wraps, which is intended. The set's term is zero for set 0, and a nonzero
  // `salt` gives the same member a second sequence.
  Draw(size_t family, int member, uint32_t set, uint64_t salt = 0)
      : _member(member),
        _set(set),
        _state(0x9E3779B97F4A7C15ULL * (family + 1) + 0xD1B54A32D192ED03ULL * static_cast<uint64_t>(member + 1) + salt +
               0xA0761D6478BD642FULL * set) {}
  double Uniform(double low, double high) {
    // The shift leaves 53 bits, as many as a double holds exactly, and the factor is 1 / 2^53, so
    // the fraction lies in [0, 1).
    return low + (high - low) * static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
  }
  // A count from `low` to `high`.
  int Count(int low, int high) {
    const int span = high - low + 1;
    // Takes nothing from the sequence, so in set 0 the sizes drawn after a count do not depend on
    // it. Member 7 with Count(3, 12) gives 3 + 7 % 10 = 10, and ten members cover that range once
    // each.
    if (_set == 0) return low + _member % span;
    return low + static_cast<int>(Next() % static_cast<uint64_t>(span));
  }

 private:
  uint64_t Next() {  // splitmix64
    uint64_t z = (_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int _member;
  uint32_t _set;
  uint64_t _state;
};

// Centred on (x, y, z) in all three directions, unlike Cylinder, whose z is its bottom; callers
// pass half the height as z to stand a box on z = 0.
TopoDS_Shape Box(double dx, double dy, double dz, double x = 0, double y = 0, double z = 0) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x - dx / 2, y - dy / 2, z - dz / 2), dx, dy, dz).Shape();
}
// A cylinder along z standing on height z.
TopoDS_Shape Cylinder(double diameter, double height, double x = 0, double y = 0, double z = 0) {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, z), gp::DZ()), diameter / 2, height).Shape();
}

// Applies all tools in one operation. Without tools the shape comes back as it is; an operation
// that does not finish gives a null shape.
TopoDS_Shape Boolean(const TopoDS_Shape& shape, const std::vector<TopoDS_Shape>& tools, bool cut) {
  if (tools.empty()) return shape;
  TopTools_ListOfShape arguments, others;
  arguments.Append(shape);
  for (const TopoDS_Shape& t : tools) others.Append(t);
  if (cut) {
    BRepAlgoAPI_Cut op;
    op.SetArguments(arguments);
    op.SetTools(others);
    op.Build();
    return op.IsDone() ? op.Shape() : TopoDS_Shape();
  }
  BRepAlgoAPI_Fuse op;
  op.SetArguments(arguments);
  op.SetTools(others);
  op.Build();
  return op.IsDone() ? op.Shape() : TopoDS_Shape();
}
TopoDS_Shape Cut(const TopoDS_Shape& shape, const std::vector<TopoDS_Shape>& tools) {
  return Boolean(shape, tools, true);
}
TopoDS_Shape Fuse(const TopoDS_Shape& shape, const std::vector<TopoDS_Shape>& tools) {
  return Boolean(shape, tools, false);
}

// A plate L x W x T with through holes of diameter d at `positions` (x, y), centred on the origin.
TopoDS_Shape DrilledPlate(double l, double w, double t, double d, const std::vector<std::pair<double, double>>& at) {
  std::vector<TopoDS_Shape> holes;
  // Each tool sticks out 1 mm on both sides, so no end face coincides with a face of the plate:
  // for t = 5 it runs from -3.5 to 3.5 through a plate from -2.5 to 2.5.
  for (const auto& p : at) holes.push_back(Cylinder(d, t + 2, p.first, p.second, -t / 2 - 1));
  return Cut(Box(l, w, t), holes);
}

// Spreads `columns` pairs of holes evenly between the end margins. `columns` must be at least 2,
// as the spacing divides by columns - 1. With l = 100, margin 6 and 3 columns, x is -44, 0 and 44.
TopoDS_Shape Plate(Draw& r, int columns) {
  const double l = r.Uniform(40, 120), w = l * r.Uniform(0.45, 0.8), t = r.Uniform(3, 8), d = r.Uniform(3, 7);
  // At least 1.2 d from hole centre to edge, which leaves 0.7 d of material beside the hole.
  const double margin = std::max(1.2 * d, 0.12 * w);
  std::vector<std::pair<double, double>> at;
  for (int i = 0; i < columns; ++i)
    for (int s : {-1, 1})
      at.push_back({-(l / 2 - margin) + i * (l - 2 * margin) / (columns - 1), s * (w / 2 - margin)});
  return DrilledPlate(l, w, t, d, at);
}

// A flange: round or square, a raised hub around the bore, bolt holes on a circle (round: 4, 6
// or 8) or at the corners (square).
TopoDS_Shape Flange(Draw& r, bool round) {
  const double size = r.Uniform(50, 120), t = r.Uniform(6, 14), bore = size * r.Uniform(0.22, 0.35);
  const double hub = bore + r.Uniform(10, 18), hubHeight = t * r.Uniform(0.6, 1.2), d = r.Uniform(5, 9);
  TopoDS_Shape body = round ? Cylinder(size, t, 0, 0, -t / 2) : Box(size, size, t);
  // The hub starts at the plate's mid-plane, so the two solids overlap by t / 2 instead of only
  // touching; it rises hubHeight above the plate.
  body = Fuse(body, {Cylinder(hub, hubHeight + t / 2, 0, 0, 0)});
  std::vector<TopoDS_Shape> holes{Cylinder(bore, 2 * t + hubHeight + 2, 0, 0, -t)};
  if (round) {
    const int count = 4 + 2 * r.Count(0, 2);
    // Midway between the hub's edge and the rim: size 100 and hub 40 give (50 + 20) / 2 = 35.
    const double radius = (size / 2 + hub / 2) / 2;
    for (int i = 0; i < count; ++i)
      holes.push_back(Cylinder(d, t + 2, radius * std::cos(2 * kPi * i / count), radius * std::sin(2 * kPi * i / count),
                               -t / 2 - 1));
  } else {
    const double c = size / 2 - std::max(1.2 * d, 0.1 * size);
    for (int sx : {-1, 1})
      for (int sy : {-1, 1}) holes.push_back(Cylinder(d, t + 2, sx * c, sy * c, -t / 2 - 1));
  }
  // Cut after the hub is fused on, so that the bore goes through both.
  return Cut(body, holes);
}

// A single-row pin header: `pins` square pins through an insulating body, at `pitch`.
TopoDS_Shape PinHeader(int pins, double pitch, double bodyHeight, double pin, double below, double above) {
  TopoDS_Shape body = Box(pins * pitch, pitch, bodyHeight, 0, 0, bodyHeight / 2);
  std::vector<TopoDS_Shape> tools;
  for (int i = 0; i < pins; ++i)
    tools.push_back(Box(pin, pin, below + above, (i - (pins - 1) / 2.0) * pitch, 0, (above - below) / 2));
  return Fuse(body, tools);
}

// Makes n x n balls under a body standing on z = 0. A ball's radius is 0.3 pitch and its centre
// lies at -0.2 pitch, so its top reaches 0.1 pitch into the body and the fuse has a real overlap.
TopoDS_Shape BallGrid(Draw& r) {
  const int n = r.Count(3, 8);
  const double pitch = r.Uniform(0.8, 1.27), thickness = pitch * r.Uniform(0.8, 1.2), ball = 0.6 * pitch;
  TopoDS_Shape body = Box(n * pitch, n * pitch, thickness, 0, 0, thickness / 2);
  std::vector<TopoDS_Shape> balls;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      balls.push_back(
          BRepPrimAPI_MakeSphere(
              gp_Pnt((i - (n - 1) / 2.0) * pitch, (j - (n - 1) / 2.0) * pitch, -ball / 2 + 0.1 * pitch), ball / 2)
              .Shape());
  return Fuse(body, balls);
}

TopoDS_Shape SteppedShaft(Draw& r) {
  const int steps = r.Count(2, 4);
  double diameter = r.Uniform(12, 30), z = 0;
  const double length = r.Uniform(60, 160);
  TopoDS_Shape shaft;
  std::vector<TopoDS_Shape> parts;
  for (int i = 0; i < steps; ++i) {
    const double h = length / steps * r.Uniform(0.7, 1.3);
    // A step runs 0.5 mm into the next, thinner one so that they overlap; the last has no
    // successor and ends at its own height.
    parts.push_back(Cylinder(diameter, h + (i + 1 < steps ? 0.5 : 0), 0, 0, z));
    z += h;
    diameter *= r.Uniform(0.6, 0.85);
  }
  // The first step is the fuse's argument and the others its tools; there are at least two steps,
  // so parts[0] exists.
  shaft = parts[0];
  parts.erase(parts.begin());
  return Fuse(shaft, parts);
}

// Two legs, along x and along z, share the corner block at the origin. Holes go through both legs
// at 0.65 of their length, in the middle of the width for one hole or at -w / 4 and w / 4 for two.
TopoDS_Shape Bracket(Draw& r) {
  const double a = r.Uniform(30, 80), b = a * r.Uniform(0.6, 1.0), w = r.Uniform(20, 50), t = r.Uniform(3, 6);
  const double d = r.Uniform(4, 7);
  const int holes = r.Count(1, 2);
  TopoDS_Shape shape = Fuse(Box(a, w, t, a / 2, 0, t / 2), {Box(t, w, b, t / 2, 0, b / 2)});
  std::vector<TopoDS_Shape> tools;
  for (int i = 0; i < holes; ++i) {
    const double y = holes == 1 ? 0 : (i ? 1 : -1) * w / 4;
    tools.push_back(Cylinder(d, t + 2, a * 0.65, y, -1));
    // Drills along x through the upright leg. This call takes a radius, whereas Cylinder takes a
    // diameter.
    tools.push_back(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(-1, y, b * 0.65), gp::DX()), d / 2, t + 2).Shape());
  }
  return Cut(shape, tools);
}

TopoDS_Shape Channel(Draw& r) {
  const double w = r.Uniform(20, 50), h = w * r.Uniform(0.6, 1.2), t = r.Uniform(2, 5), l = r.Uniform(60, 200);
  // The tool is as high as the profile but shifted by t along y, which leaves a floor of thickness
  // t and opens the opposite side.
  return Cut(Box(w, h, l, 0, 0, l / 2), {Box(w - 2 * t, h, l + 2, 0, t, l / 2)});
}

TopoDS_Shape OpenBox(Draw& r) {
  const double a = r.Uniform(40, 100), b = a * r.Uniform(0.5, 1.0), c = r.Uniform(20, 60), wall = r.Uniform(2, 5);
  // Raised by `wall`, the tool leaves a floor of that thickness and comes out through the top.
  return Cut(Box(a, b, c, 0, 0, c / 2), {Box(a - 2 * wall, b - 2 * wall, c, 0, 0, c / 2 + wall)});
}

TopoDS_Shape HexNut(Draw& r) {
  const double s = r.Uniform(8, 30), h = s * r.Uniform(0.4, 0.9), bore = s * r.Uniform(0.45, 0.6);
  BRepBuilderAPI_MakePolygon hexagon;
  // `s` is the width across the flats, and the corners lie at s / sqrt(3) from the centre: s = 10
  // gives 5.77, and 2 * 5.77 * cos(30°) is 10 again.
  const double corner = s / std::sqrt(3.0);
  for (int i = 0; i < 6; ++i) hexagon.Add(gp_Pnt(corner * std::cos(kPi * i / 3), corner * std::sin(kPi * i / 3), 0));
  hexagon.Close();
  TopoDS_Shape prism = BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(hexagon.Wire()).Face(), gp_Vec(0, 0, h)).Shape();
  return Cut(prism, {Cylinder(bore, h + 2, 0, 0, -1)});
}

TopoDS_Shape Washer(Draw& r) {
  const double d = r.Uniform(10, 40), t = d * r.Uniform(0.05, 0.15), bore = d * r.Uniform(0.4, 0.6);
  return Cut(Cylinder(d, t), {Cylinder(bore, t + 2, 0, 0, -1)});
}

struct Maker {
  Family family;
  std::function<TopoDS_Shape(Draw&)> make;
};

// A row's position is the family number callers pass, and it seeds the Draw as well. Add rows at
// the end: inserting or moving one changes the members of the families it shifts.
const std::vector<Maker>& Makers() {
  static const std::vector<Maker> makers = {
      {{"plate-4-holes", 10}, [](Draw& r) { return Plate(r, 2); }},
      {{"plate-6-holes", 10}, [](Draw& r) { return Plate(r, 3); }},
      {{"flange-round", 10}, [](Draw& r) { return Flange(r, true); }},
      {{"flange-square", 10}, [](Draw& r) { return Flange(r, false); }},
      {{"pin-header-2.54", 10}, [](Draw& r) { return PinHeader(r.Count(3, 12), 2.54, 2.5, 0.64, 3.0, 8.5); }},
      {{"pin-header-2.00", 10}, [](Draw& r) { return PinHeader(r.Count(3, 12), 2.0, 1.5, 0.5, 2.8, 4.2); }},
      {{"ball-grid-package", 10}, BallGrid},
      {{"stepped-shaft", 10}, SteppedShaft},
      {{"angle-bracket", 10}, Bracket},
      {{"u-channel", 10}, Channel},
      {{"open-box", 10}, OpenBox},
      {{"hex-nut", 10}, HexNut},
      {{"washer", 10}, Washer},
  };
  return makers;
}

}  // namespace

// Copied once from the table in the same order, so an index here is valid for MakeMember.
const std::vector<Family>& Families() {
  static const std::vector<Family> families = [] {
    std::vector<Family> out;
    for (const Maker& m : Makers()) out.push_back(m.family);
    return out;
  }();
  return families;
}

TopoDS_Shape MakeMember(size_t family, int member, uint32_t set) {
  // The member limit holds for any set: another set has as many members, with other sizes.
  if (family >= Makers().size() || member < 0 || member >= Makers()[family].family.members) return TopoDS_Shape();
  try {
    Draw draw(family, member, set);
    return Makers()[family].make(draw);
  } catch (const Standard_Failure&) {
    return TopoDS_Shape();
  }
}

// The salt keeps placement apart from the shape's draws, so a change to a shape function does not
// move its parts. The indices are not checked here.
gp_Trsf MemberPlacement(size_t family, int member, uint32_t set) {
  Draw r(family, member, set, 0x51ACE);
  // A uniform turn (a random unit quaternion) and a move within 200 mm.
  const double u1 = r.Uniform(0, 1), u2 = r.Uniform(0, 2 * kPi), u3 = r.Uniform(0, 2 * kPi);
  // The squares add up to (1 - u1) + u1 = 1, so this is a unit quaternion; the square roots make
  // the turns uniform.
  const gp_Quaternion q(std::sqrt(1 - u1) * std::sin(u2), std::sqrt(1 - u1) * std::cos(u2),
                        std::sqrt(u1) * std::sin(u3), std::sqrt(u1) * std::cos(u3));
  gp_Trsf turn;
  turn.SetRotation(q);
  gp_Trsf move;
  move.SetTranslation(gp_Vec(r.Uniform(-100, 100), r.Uniform(-100, 100), r.Uniform(-100, 100)));
  // The right factor acts first: the part turns about the origin, then moves. The other way round,
  // the turn would swing the move too.
  return move * turn;
}

TopoDS_Shape MakePlacedMember(size_t family, int member, uint32_t set) {
  TopoDS_Shape shape = MakeMember(family, member, set);
  if (shape.IsNull()) return shape;
  try {
    // The last argument asks for copied geometry, not the old geometry under a new location.
    return BRepBuilderAPI_Transform(shape, MemberPlacement(family, member, set), true).Shape();
  } catch (const Standard_Failure&) {
    return TopoDS_Shape();
  }
}

bool WriteShape(const TopoDS_Shape& shape, const std::string& path, Format format, double deflection) {
  if (shape.IsNull()) return false;
  // Acts on the process-wide messenger, so Open CASCADE's messages stay off the output streams
  // after this call too.
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  try {
    if (format == Format::kStep) {
      Interface_Static::SetCVal("write.step.unit", "MM");
      STEPControl_Writer writer;
      return writer.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone &&
             writer.Write(path.c_str()) == IFSelect_RetDone;
    }
    // Stores the triangles in the shape itself, where the STL writer looks for them, so it must
    // come first. The caller's shape keeps the mesh, although it is passed as const.
    BRepMesh_IncrementalMesh mesh(shape, deflection);
    StlAPI_Writer writer;
    writer.ASCIIMode() = false;
    return writer.Write(shape, path.c_str());
  } catch (const Standard_Failure&) {
    return false;
  }
}

// A member out of range arrives as a null shape and gives false; an STL gets the default
// deflection.
bool WriteMember(size_t family, int member, const std::string& path, Format format, uint32_t set) {
  return WriteShape(MakePlacedMember(family, member, set), path, format);
}

}  // namespace luu_partgen
