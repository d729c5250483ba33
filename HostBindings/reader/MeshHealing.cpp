// The mesher's healing step (see MeshHealing.h). Each step below does what the part kernel's
// healer does, in its order and with its numbers, so that the mesh is the same to the last bit;
// only the check for crossing wires is screened first.
#include "MeshHealing.h"

#include <BRepMesh_Deflection.hxx>
#include <BRepMesh_EdgeDiscret.hxx>
#include <BRepMesh_FaceChecker.hxx>
#include <BRepMesh_GeomTool.hxx>
#include <BRep_Tool.hxx>
#include <IMeshData_Edge.hxx>
#include <IMeshData_Face.hxx>
#include <IMeshData_Model.hxx>
#include <IMeshData_PCurve.hxx>
#include <IMeshData_Wire.hxx>
#include <IMeshTools_CurveTessellator.hxx>
#include <IMeshTools_Parameters.hxx>
#include <OSD_Parallel.hxx>
#include <Precision.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopoDS_Vertex.hxx>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace standalone_host {
namespace geometry {

namespace {

// ---- the screen ----

struct Segment {
  const gp_XY* from;
  const gp_XY* to;
  double low[2], high[2];  // its box, a little enlarged
};

// Whether the part kernel's segment test can call the two segments crossing, in either order.
bool Cross(const Segment& a, const Segment& b) {
  gp_Pnt2d point;
  return BRepMesh_GeomTool::IntSegSeg(*a.from, *a.to, *b.from, *b.to, Standard_False, Standard_False, point) ==
             BRepMesh_GeomTool::Cross ||
         BRepMesh_GeomTool::IntSegSeg(*b.from, *b.to, *a.from, *a.to, Standard_False, Standard_False, point) ==
             BRepMesh_GeomTool::Cross;
}

bool BoxesMeet(const Segment& a, const Segment& b) {
  return a.low[0] <= b.high[0] && b.low[0] <= a.high[0] && a.low[1] <= b.high[1] && b.low[1] <= a.high[1];
}

// Segments whose boxes span more cells than this on average are tested by the part kernel's check.
const size_t kMostCellsPerSegment = 64;
// ... and cells that hold more pairs than this on average.
const size_t kMostPairsPerSegment = 256;
// Below this many segments every pair is tested.
const size_t kFewSegments = 48;

}  // namespace

bool WiresMayCross(const IMeshData::IFaceHandle& face) {
  // The segments as the part kernel's check takes them: each wire's edges in order, each edge's
  // points as its pcurve on this face, in the wire's orientation of the edge, holds them.
  std::vector<Segment> segments;
  double low[2] = {HUGE_VAL, HUGE_VAL}, high[2] = {-HUGE_VAL, -HUGE_VAL};
  for (Standard_Integer w = 0; w < face->WiresNb(); ++w) {
    const IMeshData::IWireHandle& wire = face->GetWire(w);
    for (Standard_Integer e = 0; e < wire->EdgesNb(); ++e) {
      const IMeshData::IPCurveHandle& pcurve = wire->GetEdge(e)->GetPCurve(face.get(), wire->GetEdgeOrientation(e));
      for (Standard_Integer i = 1; i < pcurve->ParametersNb(); ++i) {
        Segment segment;
        segment.from = &pcurve->GetPoint(i - 1).XY();
        segment.to = &pcurve->GetPoint(i).XY();
        for (int k = 0; k < 2; ++k) {
          const double p = segment.from->Coord(k + 1), q = segment.to->Coord(k + 1);
          if (!std::isfinite(p) || !std::isfinite(q)) return true;
          // Wider than the part kernel's own boxes (enlarged by the confusion tolerance), so that
          // a crossing found by its arithmetic never escapes the screen.
          const double margin = 2 * Precision::Confusion() + 1e-9 * std::max(std::fabs(p), std::fabs(q));
          segment.low[k] = std::min(p, q) - margin;
          segment.high[k] = std::max(p, q) + margin;
          low[k] = std::min(low[k], segment.low[k]);
          high[k] = std::max(high[k], segment.high[k]);
        }
        segments.push_back(segment);
      }
    }
  }
  const size_t count = segments.size();
  if (count > UINT32_MAX) return true;
  for (const Segment& segment : segments)  // the part kernel tests each segment against itself too
    if (Cross(segment, segment)) return true;
  if (count <= kFewSegments) {
    for (size_t i = 0; i < count; ++i)
      for (size_t j = i + 1; j < count; ++j)
        if (BoxesMeet(segments[i], segments[j]) && Cross(segments[i], segments[j])) return true;
    return false;
  }
  // A grid of about one cell per segment over the face's box. Two boxes that meet share the cell
  // of the lower corner of their common part, where the pair is tested, once.
  const double width = high[0] - low[0], height = high[1] - low[1];
  size_t columns = 1, rows = 1;
  if (width > 0 && height > 0) {
    const double across = std::sqrt(static_cast<double>(count) * (width / height));
    columns = across >= static_cast<double>(count) ? count : across < 1 ? 1 : static_cast<size_t>(across);
    rows = std::max<size_t>(count / columns, 1);
  } else if (width > 0) {
    columns = count;
  } else if (height > 0) {
    rows = count;
  }
  const double cellWidth = width / static_cast<double>(columns), cellHeight = height / static_cast<double>(rows);
  auto column = [&](double x) {
    if (!(cellWidth > 0)) return size_t(0);
    const double c = std::floor((x - low[0]) / cellWidth);
    return c <= 0 ? size_t(0) : std::min(static_cast<size_t>(c), columns - 1);
  };
  auto row = [&](double y) {
    if (!(cellHeight > 0)) return size_t(0);
    const double r = std::floor((y - low[1]) / cellHeight);
    return r <= 0 ? size_t(0) : std::min(static_cast<size_t>(r), rows - 1);
  };
  // The cells' lists of segments, one array in the cells' order.
  std::vector<size_t> start(columns * rows + 1, 0);
  size_t entries = 0;
  for (const Segment& segment : segments) {
    const size_t c0 = column(segment.low[0]), c1 = column(segment.high[0]);
    const size_t r0 = row(segment.low[1]), r1 = row(segment.high[1]);
    entries += (c1 - c0 + 1) * (r1 - r0 + 1);
    if (entries > kMostCellsPerSegment * count) return true;  // long segments: left to the part kernel
    for (size_t r = r0; r <= r1; ++r)
      for (size_t c = c0; c <= c1; ++c) ++start[r * columns + c + 1];
  }
  for (size_t cell = 0; cell < columns * rows; ++cell) start[cell + 1] += start[cell];
  std::vector<uint32_t> inCells(entries);
  std::vector<size_t> filled(start.begin(), start.end() - 1);
  for (size_t s = 0; s < count; ++s) {
    const Segment& segment = segments[s];
    const size_t c0 = column(segment.low[0]), c1 = column(segment.high[0]);
    const size_t r0 = row(segment.low[1]), r1 = row(segment.high[1]);
    for (size_t r = r0; r <= r1; ++r)
      for (size_t c = c0; c <= c1; ++c) inCells[filled[r * columns + c]++] = static_cast<uint32_t>(s);
  }
  size_t pairs = 0;
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < columns; ++c) {
      const size_t cell = r * columns + c;
      const size_t members = start[cell + 1] - start[cell];
      if (members > 1) pairs += members * (members - 1) / 2;
      if (pairs > kMostPairsPerSegment * count) return true;  // crowded cells: left to the part kernel
      for (size_t i = start[cell]; i < start[cell + 1]; ++i)
        for (size_t j = i + 1; j < start[cell + 1]; ++j) {
          const Segment& a = segments[inCells[i]];
          const Segment& b = segments[inCells[j]];
          if (!BoxesMeet(a, b)) continue;
          if (column(std::max(a.low[0], b.low[0])) != c || row(std::max(a.low[1], b.low[1])) != r) continue;
          if (Cross(a, b)) return true;
        }
    }
  return false;
}

namespace {

// ---- the healing, step by step as the part kernel's ----

// The vertex two edges share (the same vertex, or two within their tolerances), or a null one.
TopoDS_Vertex CommonVertex(const IMeshData::IEdgeHandle& one, const IMeshData::IEdgeHandle& other) {
  TopoDS_Vertex first1, last1;
  TopExp::Vertices(one->GetEdge(), first1, last1);
  if (first1.IsNull() || last1.IsNull()) return TopoDS_Vertex();
  if (one->GetEdge().IsSame(other->GetEdge())) return first1.IsSame(last1) ? first1 : TopoDS_Vertex();
  TopoDS_Vertex first2, last2;
  TopExp::Vertices(other->GetEdge(), first2, last2);
  if (first2.IsNull() || last2.IsNull()) return TopoDS_Vertex();
  if (first1.IsSame(first2) || first1.IsSame(last2)) return first1;
  if (last1.IsSame(first2) || last1.IsSame(last2)) return last1;
  const gp_Pnt p1 = BRep_Tool::Pnt(first1), q1 = BRep_Tool::Pnt(last1);
  const Standard_Real tp1 = BRep_Tool::Tolerance(first1), tq1 = BRep_Tool::Tolerance(last1);
  const gp_Pnt p2 = BRep_Tool::Pnt(first2), q2 = BRep_Tool::Pnt(last2);
  const Standard_Real tp2 = BRep_Tool::Tolerance(first2), tq2 = BRep_Tool::Tolerance(last2);
  auto closeTo = [](const gp_Pnt& point, const gp_Pnt& a, const gp_Pnt& b, Standard_Real tolerance) {
    const Standard_Real squared = tolerance * tolerance;
    return point.SquareDistance(a) < squared || point.SquareDistance(b) < squared;
  };
  if (closeTo(p1, p2, q2, tp1 + Max(tp2, tq2))) return first1;
  if (closeTo(q1, p2, q2, tq1 + Max(tp2, tq2))) return last1;
  return TopoDS_Vertex();
}

// The nearer of `first` and `second` to `reference`, and its squared distance.
Standard_Real Nearest(const gp_Pnt2d& reference, gp_Pnt2d& first, gp_Pnt2d& second, gp_Pnt2d*& nearest) {
  const Standard_Real toFirst = reference.SquareDistance(first);
  const Standard_Real toSecond = reference.SquareDistance(second);
  if (toFirst < toSecond) {
    nearest = &first;
    return toFirst;
  }
  nearest = &second;
  return toSecond;
}

// The nearest pair of an end of one curve (first1, last1) and an end of another (first2, last2).
Standard_Real NearestEnds(gp_Pnt2d& first1, gp_Pnt2d& last1, gp_Pnt2d& first2, gp_Pnt2d& last2, gp_Pnt2d*& end1,
                          gp_Pnt2d*& end2) {
  gp_Pnt2d *nearFirst = nullptr, *nearLast = nullptr;
  const Standard_Real fromFirst = Nearest(first1, first2, last2, nearFirst);
  const Standard_Real fromLast = Nearest(last1, first2, last2, nearLast);
  if (fromFirst - fromLast < gp::Resolution()) {
    end1 = &first1;
    end2 = nearFirst;
    return fromFirst;
  }
  end1 = &last1;
  end2 = nearLast;
  return fromLast;
}

// Makes the two pairs of ends that should meet equal, the major curve's ends taking the minor
// one's; a major end met twice gives its other end to the second pair.
void JoinEnds(gp_Pnt2d*& major1, gp_Pnt2d*& minor1, gp_Pnt2d*& major2, gp_Pnt2d*& minor2, gp_Pnt2d& majorFirst,
              gp_Pnt2d& majorLast, gp_Pnt2d& minorFirst, gp_Pnt2d& minorLast) {
  if (major2 == major1) {
    major2 = (major2 == &majorFirst) ? &majorLast : &majorFirst;
    Nearest(*major2, minorFirst, minorLast, minor2);
  }
  *major1 = *minor1;
  *major2 = *minor2;
}

// Joins the current pcurve's ends to those of the previous and the next in its wire.
void ConnectEnds(const IMeshData::IPCurveHandle& previous, const IMeshData::IPCurveHandle& current,
                 const IMeshData::IPCurveHandle& next) {
  if (previous->IsInternal() || current->IsInternal() || next->IsInternal()) return;
  gp_Pnt2d& previousFirst = previous->GetPoint(0);
  gp_Pnt2d& previousLast = previous->GetPoint(previous->ParametersNb() - 1);
  if (previous == current) {  // a wire of one edge
    previousFirst = previousLast;
    return;
  }
  gp_Pnt2d& currentFirst = current->GetPoint(0);
  gp_Pnt2d& currentLast = current->GetPoint(current->ParametersNb() - 1);
  gp_Pnt2d *previousEnd = nullptr, *currentToPrevious = nullptr;
  const Standard_Real previousDistance =
      NearestEnds(previousFirst, previousLast, currentFirst, currentLast, previousEnd, currentToPrevious);
  gp_Pnt2d *nextEnd = nullptr, *currentToNext = nullptr;
  if (previous == next) {  // a wire of two edges: both pairs of ends
    nextEnd = (previousEnd == &previousFirst) ? &previousLast : &previousFirst;
    currentToNext = (currentToPrevious == &currentFirst) ? &currentLast : &currentFirst;
    *nextEnd = *currentToNext;
    *previousEnd = *currentToPrevious;
    return;
  }
  gp_Pnt2d& nextFirst = next->GetPoint(0);
  gp_Pnt2d& nextLast = next->GetPoint(next->ParametersNb() - 1);
  const Standard_Real nextDistance =
      NearestEnds(nextFirst, nextLast, currentFirst, currentLast, nextEnd, currentToNext);
  // The nearer pair first: it tells which ends belong together where there is a gap.
  if (previousDistance - nextDistance > gp::Resolution())
    JoinEnds(currentToNext, nextEnd, currentToPrevious, previousEnd, currentFirst, currentLast, previousFirst,
             previousLast);
  else
    JoinEnds(currentToPrevious, previousEnd, currentToNext, nextEnd, currentFirst, currentLast, nextFirst, nextLast);
}

// Joins the ends of each wire's pcurves where their edges meet and takes the wires' and the
// face's deflections; a wire whose edges do not meet is marked open, the face outdated.
void FixFaceBoundaries(const IMeshData::IFaceHandle& face, const IMeshTools_Parameters& parameters) {
  for (Standard_Integer w = 0; w < face->WiresNb(); ++w) {
    const IMeshData::IWireHandle& wire = face->GetWire(w);
    BRepMesh_Deflection::ComputeDeflection(wire, parameters);
    const Standard_Integer edges = wire->EdgesNb();
    for (Standard_Integer e = 0; e < edges; ++e) {
      const Standard_Integer previousIndex = (e + edges - 1) % edges, nextIndex = (e + 1) % edges;
      const IMeshData::IEdgeHandle previous = wire->GetEdge(previousIndex);
      const IMeshData::IEdgeHandle current = wire->GetEdge(e);
      const IMeshData::IEdgeHandle next = wire->GetEdge(nextIndex);
      const bool connected = !CommonVertex(current, next).IsNull() && !CommonVertex(previous, current).IsNull();
      if (connected)
        ConnectEnds(previous->GetPCurve(face.get(), wire->GetEdgeOrientation(previousIndex)),
                    current->GetPCurve(face.get(), wire->GetEdgeOrientation(e)),
                    next->GetPCurve(face.get(), wire->GetEdgeOrientation(nextIndex)));
      if (!connected || current->IsSet(IMeshData_Outdated)) {
        face->SetStatus(IMeshData_Outdated);  // its old triangulation goes
        if (!connected) wire->SetStatus(IMeshData_OpenWire);
      }
    }
  }
  BRepMesh_Deflection::ComputeDeflection(face, parameters);
}

// The edges of a face whose discretisation must be refined, when there are any.
struct Crossings {
  bool found = false;
  std::vector<IMeshData::IEdgePtr> edges;
};

class ModelHealer : public IMeshTools_ModelAlgo {
 protected:
  Standard_Boolean performInternal(const Handle(IMeshData_Model) & model, const IMeshTools_Parameters& parameters,
                                   const Message_ProgressRange&) override {
    if (model.IsNull()) return Standard_False;
    _parameters = parameters;
    // As the part kernel's: a coarser discretisation could cross itself past repair.
    _parameters.MinSize = Precision::Confusion();
    const Standard_Integer faces = model->FacesNb();
    _crossings.assign(static_cast<size_t>(faces), Crossings());
    _faceIndex.clear();
    for (Standard_Integer f = 0; f < faces; ++f) _faceIndex.emplace(model->GetFace(f).get(), f);
    OSD_Parallel::For(
        0, faces, [&](Standard_Integer f) { Process(model->GetFace(f), static_cast<size_t>(f)); },
        !(_parameters.InParallel && faces > 1));
    RefineEdges();
    for (Standard_Integer f = 0; f < faces; ++f)
      if (_crossings[static_cast<size_t>(f)].found) {
        model->GetFace(f)->SetStatus(IMeshData_SelfIntersectingWire);
        model->GetFace(f)->SetStatus(IMeshData_Failure);
      }
    _crossings.clear();
    _faceIndex.clear();
    return Standard_True;
  }

 private:
  void Process(const IMeshData::IFaceHandle& face, size_t index) {
    Crossings& crossings = _crossings[index];
    try {
      OCC_CATCH_SIGNALS
      crossings = Crossings();
      FixFaceBoundaries(face, _parameters);
      if (face->IsSet(IMeshData_Failure)) return;
      if (WiresMayCross(face)) {
        BRepMesh_FaceChecker checker(face, _parameters);
        if (!checker.Perform()) {
          crossings.found = true;
          const IMeshData::MapOfIEdgePtr& edges = *checker.GetIntersectingEdges();
          for (IMeshData::MapOfIEdgePtr::Iterator edge(edges); edge.More(); edge.Next())
            crossings.edges.push_back(edge.Value());
          return;
        }
      }
      // A degenerate face: one wire of two edges, each a single segment.
      if (face->WiresNb() == 1) {
        const IMeshData::IWireHandle& wire = face->GetWire(0);
        if (wire->EdgesNb() == 2) {
          const IMeshData::IEdgePtr& edge0 = wire->GetEdge(0);
          const IMeshData::IEdgePtr& edge1 = wire->GetEdge(1);
          if (edge0->GetPCurve(face.get(), wire->GetEdgeOrientation(0))->ParametersNb() == 2 &&
              edge1->GetPCurve(face.get(), wire->GetEdgeOrientation(1))->ParametersNb() == 2) {
            crossings.found = true;
            crossings.edges = {edge0, edge1};
          }
        }
      }
    } catch (const Standard_Failure&) {
      face->SetStatus(IMeshData_Failure);
    }
  }

  // Up to five rounds: the edges of faces whose wires cross get a third of their deflection and
  // are discretised again, and every face they bound is healed and checked again.
  void RefineEdges() {
    for (int round = 0; round < 5; ++round) {
      std::vector<IMeshData::IEdgePtr> edges;
      std::unordered_set<IMeshData::IEdgePtr> seen;
      for (Crossings& crossings : _crossings) {
        if (!crossings.found) continue;
        for (const IMeshData::IEdgePtr& edge : crossings.edges)
          if (seen.insert(edge).second) edges.push_back(edge);
        crossings = Crossings();
      }
      if (edges.empty()) return;
      const int edgeCount = static_cast<int>(edges.size());
      OSD_Parallel::For(
          0, edgeCount,
          [&](int i) {
            const IMeshData::IEdgeHandle edge = edges[static_cast<size_t>(i)];
            edge->Clear(Standard_True);
            edge->SetDeflection(Max(edge->GetDeflection() / 3., Precision::Confusion()));
            const IMeshData::IPCurveHandle& pcurve = edge->GetPCurve(0);
            const IMeshData::IFaceHandle face = pcurve->GetFace();
            Handle(IMeshTools_CurveTessellator) tessellator =
                BRepMesh_EdgeDiscret::CreateEdgeTessellator(edge, pcurve->GetOrientation(), face, _parameters);
            BRepMesh_EdgeDiscret::Tessellate3d(edge, tessellator, Standard_False);
            BRepMesh_EdgeDiscret::Tessellate2d(edge, Standard_False);
          },
          !(_parameters.InParallel && edgeCount > 1));
      std::vector<IMeshData::IFacePtr> faces;
      std::unordered_set<IMeshData::IFacePtr> facesSeen;
      for (const IMeshData::IEdgePtr& edge : edges)
        for (Standard_Integer p = 0; p < edge->PCurvesNb(); ++p) {
          const IMeshData::IFacePtr& face = edge->GetPCurve(p)->GetFace();
          if (facesSeen.insert(face).second) faces.push_back(face);
        }
      const int faceCount = static_cast<int>(faces.size());
      OSD_Parallel::For(
          0, faceCount,
          [&](int i) {
            const IMeshData::IFacePtr face = faces[static_cast<size_t>(i)];
            const auto known = _faceIndex.find(face);
            if (known == _faceIndex.end()) {  // as the part kernel's lookup fails: the face fails
              face->SetStatus(IMeshData_Failure);
              return;
            }
            Process(face, static_cast<size_t>(known->second));
          },
          !(_parameters.InParallel && faceCount > 1));
    }
  }

  IMeshTools_Parameters _parameters;
  std::vector<Crossings> _crossings;
  std::unordered_map<IMeshData::IFacePtr, Standard_Integer> _faceIndex;
};

}  // namespace

Handle(IMeshTools_ModelAlgo) MakeModelHealer() { return new ModelHealer; }

}  // namespace geometry
}  // namespace standalone_host
