// Coloured previews of STEP parts: the file read as a document (shapes with the
// colours of the file, down to single faces), meshed, and its faces gathered by
// colour into the preview's meshes. Nothing is written to disk. Built as the module
// luu-part-preview, which the reader loads when it is asked for a preview
// (posix/PartPreviewModule.cpp); its one entry is LuuColouredStepPreview.
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <Bnd_Box.hxx>
#include <Quantity_ColorRGBA.hxx>
#include <RWMesh_FaceIterator.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "PartPreview.h"

namespace standalone_host {

bool MakeColouredStepPreview(const std::string& path, size_t skip, double diagonal, std::string& glb) {
  glb.clear();
  // A file that starts with a byte order mark is read from a stream, which the document reader
  // does not offer: its preview is made from the derived mesh.
  if (skip != 0) return false;
  try {
    Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) document;
    application->NewDocument("MDTV-XCAF", document);
    struct Closer {
      Handle(XCAFApp_Application) application;
      Handle(TDocStd_Document) document;
      ~Closer() {
        if (!document.IsNull() && document->IsOpened()) application->Close(document);
      }
    } closer{application, document};
    STEPCAFControl_Reader reader;
    reader.SetColorMode(true);
    reader.SetNameMode(false);
    reader.SetLayerMode(false);
    reader.SetPropsMode(false);
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || !reader.Transfer(document)) return false;
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    TDF_LabelSequence roots;
    shapes->GetFreeShapes(roots);
    if (roots.IsEmpty()) return false;
    // Coarser than the derivation's mesh: a preview is seen whole, on a small canvas. The
    // document is in millimetres whatever the file's unit, so its diagonal is taken again.
    for (Standard_Integer i = 1; i <= roots.Length(); ++i) {
      const TopoDS_Shape shape = shapes->GetShape(roots.Value(i));
      Bnd_Box box;
      BRepBndLib::Add(shape, box);
      const double size = box.IsVoid() ? diagonal : std::sqrt(box.SquareExtent());
      BRepMesh_IncrementalMesh mesher(shape, std::max(size * 2e-3, 1e-6), Standard_False, 0.35, Standard_True);
    }

    const PreviewMesh grey;
    std::map<std::array<float, 4>, PreviewMesh> byColour;
    for (XCAFPrs_DocumentExplorer nodes(document, XCAFPrs_DocumentExplorerFlags_OnlyLeafNodes); nodes.More();
         nodes.Next()) {
      const XCAFPrs_DocumentNode& node = nodes.Current();
      for (RWMesh_FaceIterator faces(node.RefLabel, node.Location, true, node.Style); faces.More(); faces.Next()) {
        if (faces.IsEmptyMesh()) continue;
        std::array<float, 4> key = {grey.colour[0], grey.colour[1], grey.colour[2], grey.colour[3]};
        if (faces.HasFaceColor()) {
          const Quantity_ColorRGBA& colour = faces.FaceColor();
          // glTF's colour factors are linear, as the kernel's colours are.
          key = {static_cast<float>(colour.GetRGB().Red()), static_cast<float>(colour.GetRGB().Green()),
                 static_cast<float>(colour.GetRGB().Blue()), colour.Alpha()};
        }
        PreviewMesh& target = byColour[key];
        std::copy(key.begin(), key.end(), target.colour);
        DerivedMesh& mesh = target.mesh;
        const uint32_t base = static_cast<uint32_t>(mesh.coordinates.size() / 3);
        for (Standard_Integer n = faces.NodeLower(); n <= faces.NodeUpper(); ++n) {
          const gp_Pnt p = faces.NodeTransformed(n);
          mesh.coordinates.push_back(static_cast<float>(p.X()));
          mesh.coordinates.push_back(static_cast<float>(p.Y()));
          mesh.coordinates.push_back(static_cast<float>(p.Z()));
        }
        for (Standard_Integer t = faces.ElemLower(); t <= faces.ElemUpper(); ++t) {
          Standard_Integer n1, n2, n3;
          faces.TriangleOriented(t).Get(n1, n2, n3);
          for (Standard_Integer n : {n1, n2, n3})
            mesh.indices.push_back(base + static_cast<uint32_t>(n - faces.NodeLower()));
        }
      }
    }
    std::vector<PreviewMesh> meshes;
    for (auto& entry : byColour) meshes.push_back(std::move(entry.second));
    return WritePreviewGlb(meshes, glb);
  } catch (const Standard_Failure&) {
  } catch (const std::exception&) {
  }
  glb.clear();
  return false;
}

}  // namespace standalone_host

// The module's entry, as the reader looks it up.
extern "C" __attribute__((visibility("default"))) bool LuuColouredStepPreview(const char* path, size_t skip,
                                                                              double diagonal, std::string* glb) {
  return standalone_host::MakeColouredStepPreview(path, skip, diagonal, *glb);
}
