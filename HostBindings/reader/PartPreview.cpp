/*
 * Turns triangle meshes into one binary glTF in memory. Each usable mesh appends its positions and
 * then its indices to a shared binary buffer, and in the same pass adds its node, material,
 * accessors and views to JSON fragments that refer to one another by position. The fragments are
 * joined after the loop, once the buffer's size is known, and both chunks are then padded and
 * framed with their lengths. Plain meshes take the same path in the default colour.
 */
#include "PartPreview.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace standalone_host {

namespace {

// Shifts pick the lowest byte first, so the output is little-endian, as glTF requires, on any
// host: 2 becomes 02 00 00 00.
void U32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void F32(std::string& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  U32(out, bits);
}

std::string Number(double v) {
  char text[32];
  // Nine significant digits bring a float back exactly, so the printed bounds match the stored
  // positions. Adding 0.0 turns -0 into 0; a -0 arises when a zero Y is negated.
  std::snprintf(text, sizeof text, "%.9g", v + 0.0);
  return text;
}

void Pad(std::string& text, char with) {
  while (text.size() % 4) text.push_back(with);
}

}  // namespace

bool MakeMeshPreview(const std::vector<DerivedMesh>& meshes, std::string& glb) {
  std::vector<PreviewMesh> grey(meshes.size());
  for (size_t i = 0; i < meshes.size(); ++i) grey[i].mesh = meshes[i];
  return WritePreviewGlb(grey, glb);
}

bool WritePreviewGlb(const std::vector<PreviewMesh>& meshes, std::string& glb) {
  glb.clear();
  std::string bin, nodes, gltfMeshes, accessors, views, materials;
  size_t kept = 0;
  for (const PreviewMesh& coloured : meshes) {
    const DerivedMesh& mesh = coloured.mesh;
    const size_t vertices = mesh.coordinates.size() / 3;
    // A skipped mesh uses up no index in the lists, because kept counts only the meshes written.
    if (vertices == 0 || mesh.indices.size() < 3) continue;
    bool finite = true;
    for (float c : mesh.coordinates) finite = finite && std::isfinite(c);
    if (!finite) continue;
    // glTF: Y up, in metres.
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const size_t positionOffset = bin.size();
    for (size_t v = 0; v < vertices; ++v) {
      // (x, y, z) becomes (x, z, -y), a rotation, so the triangles keep their winding: (1000,
      // 2000, 3000) mm gives (1, 3, -2) m.
      const float p[3] = {mesh.coordinates[3 * v] / 1000.0f, mesh.coordinates[3 * v + 2] / 1000.0f,
                          -mesh.coordinates[3 * v + 1] / 1000.0f};
      for (int k = 0; k < 3; ++k) {
        F32(bin, p[k]);
        low[k] = std::fmin(low[k], p[k]);
        high[k] = std::fmax(high[k], p[k]);
      }
    }
    const size_t indexOffset = bin.size();
    for (uint32_t index : mesh.indices) U32(bin, index);
    // Each written mesh owns two views and two accessors with the same numbers, positions then
    // indices: the third mesh (kept = 2) uses 4 and 5.
    const size_t view = 2 * kept;
    if (kept) {
      nodes += ",";
      gltfMeshes += ",";
      accessors += ",";
      views += ",";
      materials += ",";
    }
    float colour[4];
    for (int k = 0; k < 4; ++k)
      colour[k] = std::isfinite(coloured.colour[k]) ? std::fmin(1.0f, std::fmax(0.0f, coloured.colour[k])) : 1.0f;
    // Rounding comes before the alpha test below, so an alpha of 0.99996 becomes 1 and the
    // material stays opaque.
    for (float& c : colour) c = std::round(c * 1e4f) / 1e4f;
    materials += "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[" + Number(colour[0]) + "," + Number(colour[1]) +
                 "," + Number(colour[2]) + "," + Number(colour[3]) +
                 "],\"metallicFactor\":0.2,\"roughnessFactor\":0.55},\"doubleSided\":true" +
                 (colour[3] < 1 ? ",\"alphaMode\":\"BLEND\"" : "") + "}";
    nodes += "{\"mesh\":" + std::to_string(kept) + "}";
    gltfMeshes += "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(view) +
                  "},\"indices\":" + std::to_string(view + 1) + ",\"material\":" + std::to_string(kept) + "}]}";
    accessors += "{\"bufferView\":" + std::to_string(view) +
                 ",\"componentType\":5126,\"count\":" + std::to_string(vertices) + ",\"type\":\"VEC3\",\"min\":[" +
                 Number(low[0]) + "," + Number(low[1]) + "," + Number(low[2]) + "],\"max\":[" + Number(high[0]) + "," +
                 Number(high[1]) + "," + Number(high[2]) + "]},";
    accessors += "{\"bufferView\":" + std::to_string(view + 1) +
                 ",\"componentType\":5125,\"count\":" + std::to_string(mesh.indices.size()) + ",\"type\":\"SCALAR\"}";
    views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(positionOffset) +
             ",\"byteLength\":" + std::to_string(indexOffset - positionOffset) + ",\"target\":34962},";
    views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(indexOffset) +
             ",\"byteLength\":" + std::to_string(bin.size() - indexOffset) + ",\"target\":34963}";
    ++kept;
  }
  if (kept == 0) return false;
  std::string scene;
  for (size_t i = 0; i < kept; ++i) scene += (i ? "," : "") + std::to_string(i);
  std::string json =
      "{\"asset\":{\"version\":\"2.0\",\"generator\":\"luu-part-reader\"},\"scene\":0,\"scenes\":[{\"nodes\":[" +
      scene + "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + gltfMeshes + "],\"materials\":[" + materials +
      "],\"accessors\":[" + accessors + "],\"bufferViews\":[" + views +
      "],\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]}";
  Pad(json, ' ');
  // The buffer holds only four-byte values, so this adds nothing and the byteLength already
  // written in the JSON still holds.
  Pad(bin, '\0');
  const uint64_t total = 12 + 8 + json.size() + 8 + bin.size();
  // The header's length field has 32 bits. glb is still empty here, as a false result promises.
  if (total > UINT32_MAX) return false;
  glb.reserve(static_cast<size_t>(total));
  glb.append("glTF", 4);
  U32(glb, 2);
  U32(glb, static_cast<uint32_t>(total));
  U32(glb, static_cast<uint32_t>(json.size()));
  glb.append("JSON", 4);
  glb += json;
  U32(glb, static_cast<uint32_t>(bin.size()));
  glb.append("BIN\0", 4);
  glb += bin;
  return true;
}

}  // namespace standalone_host
