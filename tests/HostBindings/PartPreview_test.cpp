// Previews from the part reader: binary glTF in its answer, only when asked,
// with the colours of a STEP file where the build reads documents, and no file written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "derivation/PartReader.h"

#ifdef LUU_TEST_DOCUMENTS
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#endif

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Assembles four bytes with the lowest first, the order binary glTF stores its numbers in: 02 00
// 00 00 gives 2, 00 01 00 00 gives 256. The cast through unsigned char keeps a byte of 0x80 or
// more from being sign-extended over the bits above it. The caller makes sure that four bytes
// follow `at`.
uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// The JSON of a well-formed binary glTF whose chunks fill the file exactly, and whose accessors
// lie within its binary chunk; null otherwise.
nlohmann::json Gltf(const std::string& glb) {
  // 28 bytes is the least that holds the 12-byte file header and the two 8-byte chunk headers. The
  // size is tested first, so the fixed offsets read here and below lie inside the string.
  if (glb.size() < 28 || glb.compare(0, 4, "glTF") != 0 || U32(glb, 4) != 2 || U32(glb, 8) != glb.size())
    return nullptr;
  const uint32_t jsonLength = U32(glb, 12);
  // The JSON text starts at 20, after the file header and its own chunk header; the further 8
  // leave room for the binary chunk's header. Chunks are padded to a multiple of 4.
  if (glb.compare(16, 4, "JSON") != 0 || 20 + jsonLength + 8 > glb.size() || jsonLength % 4) return nullptr;
  const size_t binAt = 20 + jsonLength;
  const uint32_t binLength = U32(glb, binAt);
  // The tag's length is given because a plain literal would stop at the zero byte and leave three
  // characters, which never equal the four compared.
  if (glb.compare(binAt + 4, 4, std::string("BIN\0", 4)) != 0 || binAt + 8 + binLength != glb.size()) return nullptr;
  // With exceptions turned off, text that does not parse gives a discarded value, which the next
  // line turns into null.
  nlohmann::json json = nlohmann::json::parse(glb.substr(20, jsonLength), nullptr, false);
  // The buffer may be shorter than its chunk, whose length includes the padding, but never longer.
  if (json.is_discarded() || json["buffers"][0]["byteLength"].get<size_t>() > binLength) return nullptr;
  for (const nlohmann::json& view : json["bufferViews"])
    if (view["byteOffset"].get<size_t>() + view["byteLength"].get<size_t>() > binLength) return nullptr;
  return json;
}

class PartPreviewTest : public luutest::HostTest {};

TEST_F(PartPreviewTest, APlainDerivationMakesNoPreviewAndAskedForOneMakesBinaryGltf) {
  const std::string path = _temp / "plate.stp";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakePlateWithHoles().shape, path));
  // Derived with the default options, this part also serves as the baseline for the box and the
  // holes below.
  standalone_host::DerivedPart plain;
  ASSERT_EQ(standalone_host::DeriveContained(path, plain), standalone_host::kDeriveOk) << plain.failure;
  EXPECT_TRUE(plain.preview.empty());

  standalone_host::DerivedPart part;
  standalone_host::DeriveOptions options;
  options.preview = true;
  ASSERT_EQ(standalone_host::DeriveContained(path, part, options), standalone_host::kDeriveOk) << part.failure;
  // A null from the checker is no object, so the assertion below stands for all of its checks.
  nlohmann::json gltf = Gltf(part.preview);
  ASSERT_TRUE(gltf.is_object()) << part.preview.substr(0, 400);
  EXPECT_EQ(gltf["asset"]["version"], "2.0");
  ASSERT_GE(gltf["meshes"].size(), 1u);
  // The light geometry is the same as without the preview.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(part.boxSize[k], plain.boxSize[k]);
  EXPECT_EQ(part.holes.size(), plain.holes.size());
  // Y up, in metres: the plate's 100 mm along x is 0.1, its 10 mm thickness along y.
  double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
  // Folds the bounds of all VEC3 accessors into one box, so a preview split into several meshes is
  // still measured as a whole. Node transforms are not applied: the stored values themselves must
  // be in metres with Y up.
  for (const nlohmann::json& accessor : gltf["accessors"])
    if (accessor["type"] == "VEC3")
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], accessor["min"][k].get<double>());
        high[k] = std::max(high[k], accessor["max"][k].get<double>());
      }
  // Extents are compared, not corners, so the plate's position does not matter. The 60 mm side is
  // 0.06 along z, and the tolerance of 1e-4 is a tenth of a millimetre.
  EXPECT_NEAR(high[0] - low[0], 0.1, 1e-4);
  EXPECT_NEAR(high[1] - low[1], 0.01, 1e-4);
  EXPECT_NEAR(high[2] - low[2], 0.06, 1e-4);
}

TEST_F(PartPreviewTest, AMeshGetsItsTrianglesInOneGreyMaterial) {
  const std::string path = _temp / "block.stl";
  ASSERT_TRUE(luutest::WriteStl(luutest::MakeBox(30, 20, 10), path, false));
  standalone_host::DerivedPart part;
  standalone_host::DeriveOptions options;
  options.preview = true;
  ASSERT_EQ(standalone_host::DeriveContained(path, part, options), standalone_host::kDeriveOk) << part.failure;
  nlohmann::json gltf = Gltf(part.preview);
  ASSERT_TRUE(gltf.is_object());
  EXPECT_EQ(gltf["asset"]["generator"], "luu-part-reader");
  ASSERT_EQ(gltf["materials"].size(), 1u);
  // The SCALAR accessors are counted as the indices, three to a triangle: 12 triangles in the
  // derived meshes would need 36.
  size_t indices = 0;
  for (const nlohmann::json& accessor : gltf["accessors"])
    if (accessor["type"] == "SCALAR") indices += accessor["count"].get<size_t>();
  size_t triangles = 0;
  for (const auto& mesh : part.meshes) triangles += mesh.indices.size() / 3;
  EXPECT_EQ(indices, 3 * triangles);
}

#ifndef _WIN32
// Runs the derivation from inside the part's own directory, so a file left beside the part or
// under a relative name shows up in the listing.
TEST_F(PartPreviewTest, TheReaderWritesNoFile) {
  const std::string work = _temp / "work";
  std::filesystem::create_directories(work);
  const std::string path = work + "/plate.stp";
  ASSERT_TRUE(luutest::WriteStep(luutest::MakeBox(10, 10, 10), path));
  char previous[4096];
  ASSERT_TRUE(getcwd(previous, sizeof previous));
  ASSERT_EQ(chdir(work.c_str()), 0);
  standalone_host::DerivedPart part;
  standalone_host::DeriveOptions options;
  options.preview = true;
  // The result is kept and asserted only after the directory is restored: the working directory
  // belongs to the whole process, and an assertion failing here would leave later tests in the
  // wrong one.
  const int code = standalone_host::DeriveContained(path, part, options);
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(code, standalone_host::kDeriveOk) << part.failure;
  EXPECT_FALSE(part.preview.empty());
  size_t entries = 0;
  // Counts whatever is not the part itself. Paths compare by their text, which matches because
  // both are built from `work`.
  for (const auto& entry : std::filesystem::directory_iterator(work)) entries += entry.path() != path;
  EXPECT_EQ(entries, 0u);
}
#endif

#ifdef LUU_TEST_DOCUMENTS
TEST_F(PartPreviewTest, AColouredStepPartKeepsItsColours) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  const TDF_Label red = shapes->AddShape(luutest::MakeBox(20, 10, 5), Standard_False);
  colours->SetColor(red, Quantity_Color(1.0, 0.0, 0.0, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  const TDF_Label blue = shapes->AddShape(luutest::MakeBox(5, 5, 5, 30, 0, 0), Standard_False);
  colours->SetColor(blue, Quantity_Color(0.0, 0.0, 1.0, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  const std::string path = _temp / "coloured.stp";
  {
    // The block ends the writer before the document it transferred from is closed.
    STEPCAFControl_Writer writer;
    writer.SetColorMode(true);
    ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs));
    ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  }
  XCAFApp_Application::GetApplication()->Close(document);
  standalone_host::DerivedPart part;
  standalone_host::DeriveOptions options;
  options.preview = true;
  ASSERT_EQ(standalone_host::DeriveContained(path, part, options), standalone_host::kDeriveOk) << part.failure;
  nlohmann::json gltf = Gltf(part.preview);
  ASSERT_TRUE(gltf.is_object());
  std::vector<std::vector<double>> found;
  // Collects the colours first, so the checks depend neither on the order of the materials nor on
  // there being only two.
  for (const nlohmann::json& material : gltf["materials"])
    found.push_back(material["pbrMetallicRoughness"]["baseColorFactor"].get<std::vector<double>>());
  // Exact comparison of doubles works because each channel is 0 or 1, values that conversion
  // between linear and sRGB leaves alone. The fourth number is the opacity.
  EXPECT_NE(std::find(found.begin(), found.end(), std::vector<double>{1, 0, 0, 1}), found.end()) << gltf["materials"];
  EXPECT_NE(std::find(found.begin(), found.end(), std::vector<double>{0, 0, 1, 1}), found.end()) << gltf["materials"];
}
#endif

}  // namespace
