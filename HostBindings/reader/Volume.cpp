// The exact volume properties of a shape (volume, centre, inertia) as BRepGProp::VolumeProperties
// gives them, to the last bit, with each face's integral taken in parallel: the part kernel
// integrates face after face and adds each face's properties to the sum in turn; here the faces
// are integrated at once and added in that same order.
#include <BRepGProp.hxx>
#include <BRepGProp_Domain.hxx>
#include <BRepGProp_Face.hxx>
#include <BRepGProp_Vinert.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Surface.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_XYZ.hxx>
#include <vector>

#include "Geometry.h"

namespace standalone_host {
namespace geometry {

void ExactVolumeProperties(const TopoDS_Shape& shape, GProp_GProps& properties) {
  // The faces the part kernel integrates, in its order: those of the two orientations that bound
  // a volume. A face without a surface (a triangulation alone) takes its own path there: the
  // part kernel's sum is then taken as it is.
  std::vector<TopoDS_Face> faces;
  for (TopExp_Explorer explorer(shape, TopAbs_FACE); explorer.More(); explorer.Next()) {
    const TopoDS_Face& face = TopoDS::Face(explorer.Current());
    TopLoc_Location location;
    if (BRep_Tool::Surface(face, location).IsNull()) {
      BRepGProp::VolumeProperties(shape, properties);
      return;
    }
    if (face.Orientation() == TopAbs_FORWARD || face.Orientation() == TopAbs_REVERSED) faces.push_back(face);
  }
  // The integrals' reference point, as the part kernel takes it: the mean of the shape's vertices
  // as its explorer meets them (shared ones once per meeting).
  gp_XYZ sum(0, 0, 0);
  int count = 0;
  for (TopExp_Explorer vertices(shape, TopAbs_VERTEX); vertices.More(); vertices.Next(), ++count)
    sum += BRep_Tool::Pnt(TopoDS::Vertex(vertices.Current())).XYZ();
  if (count > 0) sum /= count;
  const gp_Pnt reference(sum);
  std::vector<BRepGProp_Vinert> integrals(faces.size());
  InParallel(static_cast<int>(faces.size()), [&](int i) {
    const TopoDS_Face& face = faces[static_cast<size_t>(i)];
    BRepGProp_Vinert& integral = integrals[static_cast<size_t>(i)];
    integral.SetLocation(reference);
    BRepGProp_Face surface;
    surface.Load(face);
    if (face.NbChildren() == 0) {
      integral.Perform(surface);
    } else {
      BRepGProp_Domain domain;
      domain.Init(face);
      integral.Perform(surface, domain);
    }
  });
  properties = GProp_GProps(gp_Pnt(0, 0, 0).Transformed(shape.Location()));
  for (const BRepGProp_Vinert& integral : integrals) properties.Add(integral);
}

}  // namespace geometry
}  // namespace standalone_host
