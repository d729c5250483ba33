// A part's preview for pages: binary glTF 2.0 (one .glb) in memory, made in the
// part reader from the part's mesh. Y is up and lengths are in metres, as glTF
// has them (the part's millimetres divided by 1000).
#ifndef PartPreview_h
#define PartPreview_h

#include <string>
#include <vector>

#include "derivation/DerivedPart.h"

namespace standalone_host {

/** Triangles of one colour (red, green, blue, alpha in [0, 1]). */
struct PreviewMesh {
  DerivedMesh mesh;
  float colour[4] = {0.26f, 0.32f, 0.40f, 1.0f};  // linear: a steel grey
};

/** The meshes as binary glTF, one node and one material per mesh, flat-shaded (no normals).
 * Non-finite vertices leave their mesh out; false (and `glb` empty) when no mesh is left. */
bool WritePreviewGlb(const std::vector<PreviewMesh>& meshes, std::string& glb);

/** The meshes as binary glTF: one node per mesh, one grey material, flat-shaded (no normals), so
 * the faces of the part show as they were meshed. Non-finite vertices leave their mesh out;
 * false (and `glb` empty) when no mesh is left. */
bool MakeMeshPreview(const std::vector<DerivedMesh>& meshes, std::string& glb);

/** The STEP file read as a document, with the colours of its shapes and faces, meshed for a preview
 * of a part of box diagonal `diagonal`, its faces gathered by colour; false when this build reads
 * no documents, or the file gives none (the caller then uses MakeMeshPreview). */
bool MakeColouredStepPreview(const std::string& path, size_t skip, double diagonal, std::string& glb);

}  // namespace standalone_host

#endif
