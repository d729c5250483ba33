// The geometric-signature component: made by name, it signs real derived representations.
#include <gtest/gtest.h>

#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "DerIntentConfig.h"
#include "HostFaults.h"
#include "PLMBasicFileUtilities.h"
#include "StandaloneHost.h"
#include "TestParts.h"
#include "TestSupport.h"
#include "VOKDictionary.h"
#include "VOKDocument.h"
#include "VOKIOrbSignature.h"
#include "VOKIOrbSignatureManager.h"
#include "VOKRep.h"

namespace {

class SignatureTest : public luutest::HostTest {
 protected:
  void TearDown() override {
    luutest::SetSignatureFault(luutest::SignatureFault::None);
    HostTest::TearDown();
  }

  // The triangulation of a part, as the derivation writes it.
  VOKRep* DerivedRep(const TopoDS_Shape& shape, const std::string& key) {
    const std::string path = _temp / (key + ".step");
    if (!luutest::WriteStep(shape, path)) return nullptr;
    return DerivedFileRep(path, key);
  }

  // The triangulation of a binary STL file of `bytes`, as the derivation writes it.
  VOKRep* DerivedStlRep(const std::string& bytes, const std::string& key) {
    const std::string path = _temp / (key + ".stl");
    luutest::WriteFile(path, bytes);
    return DerivedFileRep(path, key);
  }

  // The triangulation of the part file at `path`, derived under `key`, as the derivation writes it.
  static VOKRep* DerivedFileRep(const std::string& path, const std::string& key) {
    DerIntentConfig config;
    VOKDocument* document = new VOKDocument(path.c_str());
    VOKUnicodeString k(key.c_str()), argument;
    VOKListValVOKUnicodeString intents;
    int result = config.run(document, k, argument, intents);
    document->Release();
    if (result != 0) return nullptr;
    const std::string rep = VOKStandalone::TemporaryArea() + "/IndexRepository/" + key + "/rep.vxr";
    return PLMBasicFileUtilities::readNavRepFromFile(rep.c_str());
  }

  // The signature of the representation file of `bytes`, written as `name` and read as the host
  // reads it.
  void SignatureOfFile(const std::string& bytes, const std::string& name, nlohmann::json& signature) {
    const std::string path = _temp / name;
    luutest::WriteFile(path, bytes);
    VOKRep* rep = PLMBasicFileUtilities::readNavRepFromFile(path.c_str());
    ASSERT_NE(rep, nullptr);
    HRESULT hr = E_FAIL;
    signature = nlohmann::json::parse(Query(rep, hr)).at("signature");
    rep->Destroy();
    ASSERT_EQ(hr, S_OK);
  }

  // Instantiates the component by name. The caller must release a non-null result, and null means
  // that the instantiation failed.
  static VOKIOrbSignatureManager* Manager() {
    void* found = nullptr;
    if (FAILED(VOKInstantiateComponent("VOKOrbSignatureManagerImpl", IID_VOKIOrbSignatureManager, &found)))
      return nullptr;
    // A void pointer carries no type, so it is first taken as VOKBaseUnknown and only then cast
    // down to the manager.
    return static_cast<VOKIOrbSignatureManager*>(static_cast<VOKBaseUnknown*>(found));
  }

  // The query of `rep`, or "" with the result in `hr`.
  static std::string Query(VOKRep* rep, HRESULT& hr) {
    VOKIOrbSignatureManager* manager = Manager();
    if (!manager) {
      hr = E_FAIL;
      return "";
    }
    VOKIOrbSignature* signature = nullptr;
    hr = manager->GetSignature(&signature);
    std::string text;
    // A successful result does not guarantee a signature, since the NoSignature fault gives
    // success with null. In that case the text stays empty and hr keeps the success.
    if (SUCCEEDED(hr) && signature) {
      // The marker shows whether GenerateQuery wrote its output: a failed call must leave
      // "untouched", while an empty query replaces it with "".
      VOKUnicodeString json = "untouched";
      hr = signature->GenerateQuery(rep, json);
      text = json.ConvertToChar();
      signature->Release();
    }
    manager->Release();
    return text;
  }
};

TEST_F(SignatureTest, QueryOfABoxHoldsItsBoxAreaVolumeAndDistanceHistogram) {
  // The sides all differ and the corner lies off the origin, so swapped axes or a lost offset
  // would show. The far corner is (1+30, 2+20, 3+10) = (31, 22, 13).
  VOKRep* rep = DerivedRep(luutest::MakeBox(30, 20, 10, 1, 2, 3), "box");
  ASSERT_NE(rep, nullptr);
  HRESULT hr = E_FAIL;
  const std::string text = Query(rep, hr);
  ASSERT_EQ(hr, S_OK);
  nlohmann::json query = nlohmann::json::parse(text);
  const nlohmann::json& s = query.at("signature");
  EXPECT_EQ(s.at("kind"), "D2");
  EXPECT_EQ(s.at("version"), 1);
  // Six rectangular faces of two triangles each.
  EXPECT_EQ(s.at("triangleCount"), 12);
  const std::vector<double> low = s.at("boundingBox").at("min"), high = s.at("boundingBox").at("max");
  EXPECT_EQ(low, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(high, (std::vector<double>{31, 22, 13}));
  EXPECT_NEAR(s.at("area").get<double>(), 2 * (30 * 20 + 20 * 10 + 30 * 10), 1e-6);
  EXPECT_NEAR(s.at("volume").get<double>(), 30 * 20 * 10, 1e-6);
  const nlohmann::json& d2 = s.at("d2");
  // The largest distance in a box is its diagonal, here sqrt(1400), about 37.42.
  EXPECT_NEAR(d2.at("maxDistance").get<double>(), std::sqrt(30.0 * 30 + 20 * 20 + 10 * 10), 1e-9);
  const std::vector<double> histogram = d2.at("histogram");
  ASSERT_EQ(histogram.size(), d2.at("bins").get<size_t>());
  double total = 0;
  for (double h : histogram) {
    EXPECT_GE(h, 0);
    total += h;
  }
  // The bins hold shares of the whole rather than counts, so they add up to one.
  EXPECT_NEAR(total, 1.0, 1e-12);
  int used = 0;
  // Counts the bins that are not empty, as each true comparison adds 1.
  for (double h : histogram) used += h > 0;
  EXPECT_GT(used, 32) << "distances spread over the range";
  rep->Destroy();
}

// The descriptor the part reader computed travels in rep.vxr to the query, beside every field
// of the first version.
TEST_F(SignatureTest, QueryOfADerivedPartHoldsItsViewDescriptorAndPrincipalFrame) {
  VOKRep* rep = DerivedRep(luutest::MakeBox(30, 20, 10, 1, 2, 3), "box");
  ASSERT_NE(rep, nullptr);
  HRESULT hr = E_FAIL;
  const std::string text = Query(rep, hr);
  rep->Destroy();
  ASSERT_EQ(hr, S_OK);
  EXPECT_LE(text.size(), 16384u);
  const nlohmann::json s = nlohmann::json::parse(text).at("signature");
  for (const char* key : {"kind", "version", "triangleCount", "boundingBox", "area", "volume", "d2"})
    EXPECT_TRUE(s.contains(key)) << key;
  EXPECT_EQ(s.at("signatureVersion"), 2);
  const nlohmann::json& views = s.at("views");
  EXPECT_EQ(views.at("version"), 2);
  EXPECT_EQ(views.at("directions"), 13);
  EXPECT_EQ(views.at("featuresPerView"), 116);
  const std::vector<int> features = views.at("features");
  ASSERT_EQ(features.size(), 13u * 116u);
  int nonzero = 0;
  for (int f : features) {
    EXPECT_GE(f, 0);
    EXPECT_LE(f, 255);
    nonzero += f > 0;
  }
  EXPECT_GT(nonzero, 13 * 40);
  // A box's axes of spread are its edges, the largest first; its central sections are its faces.
  const nlohmann::json& frame = s.at("frame");
  EXPECT_EQ(frame.at("version"), 1);
  const std::vector<double> extents = frame.at("extents");
  ASSERT_EQ(extents.size(), 3u);
  const double sides[3] = {30, 20, 10};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(extents[static_cast<size_t>(k)], sides[k], 1e-3) << k;
  const std::vector<std::vector<double>> sections = frame.at("sections");
  ASSERT_EQ(sections.size(), 3u);
  const double expected[3][2] = {{20, 10}, {30, 10}, {30, 20}};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(sections[static_cast<size_t>(k)][static_cast<size_t>(j)], expected[k][j], 1e-3);
}

// A representation file of `version` as far as its tree: one triangle of area 6.
std::string OneTriangleTree(char version) {
  std::string bytes = std::string("VXR\0", 4) + version + std::string("\0\0\0\1\3\0\0\0\1\0\0\0", 12);
  const float corners[9] = {0, 0, 0, 4, 0, 0, 0, 3, 0};
  bytes.append(reinterpret_cast<const char*>(corners), sizeof corners);
  const uint32_t indices[3] = {0, 1, 2};
  bytes.append(reinterpret_cast<const char*>(indices), sizeof indices);
  return bytes;
}

// A representation file of the first version (no descriptor) still reads and signs as before.
TEST_F(SignatureTest, ARepresentationWithoutDescriptorSignsAsTheFirstVersionDid) {
  nlohmann::json s;
  ASSERT_NO_FATAL_FAILURE(SignatureOfFile(OneTriangleTree('\1'), "old.vxr", s));
  EXPECT_EQ(s.at("kind"), "D2");
  EXPECT_EQ(s.at("version"), 1);
  EXPECT_EQ(s.at("triangleCount"), 1);
  EXPECT_NEAR(s.at("area").get<double>(), 6, 1e-9);
  EXPECT_FALSE(s.contains("views"));
  EXPECT_FALSE(s.contains("frame"));
}

// A representation file written with the first descriptor (its views saw the part's proportions):
// read, and signed without views or frame, never passed off as the current descriptor.
TEST_F(SignatureTest, ARepresentationWithTheFirstDescriptorSignsWithoutViews) {
  const std::string block = OneTriangleTree('\2') + std::string("VIEW\1\0\0\0\x0d\0\0\0\x74\0\0\0", 16) +
                            std::string(13 * 116, '\x40') + std::string(9 * 4, '\0');
  nlohmann::json s;
  ASSERT_NO_FATAL_FAILURE(SignatureOfFile(block, "first-views.vxr", s));
  EXPECT_EQ(s.at("triangleCount"), 1);
  EXPECT_FALSE(s.contains("views"));
  EXPECT_FALSE(s.contains("frame"));
}

TEST_F(SignatureTest, QueryIsTheSameForTheSameRepresentationAndDiffersForAnother) {
  VOKRep* box = DerivedRep(luutest::MakeBox(30, 20, 10), "box");
  VOKRep* plate = DerivedRep(luutest::MakePlateWithHoles().shape, "plate");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(plate, nullptr);
  HRESULT hr;
  const std::string first = Query(box, hr), second = Query(box, hr), other = Query(plate, hr);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  box->Destroy();
  plate->Destroy();
}

// A binary STL of boxes (corners in whole millimetres: exact in the file's floats), each box as
// its 12 triangles, facing out.
std::string BoxesStl(const std::vector<std::array<float, 6>>& boxes) {
  std::string bytes(80, '\0');
  const uint32_t count = static_cast<uint32_t>(boxes.size() * 12);
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  for (const auto& b : boxes) {
    const float x[2] = {b[0], b[3]}, y[2] = {b[1], b[4]}, z[2] = {b[2], b[5]};
    auto corner = [&](int i) { return std::array<float, 3>{x[i & 1], y[(i >> 1) & 1], z[(i >> 2) & 1]}; };
    // The six faces by their corners, counter-clockwise seen from outside.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
      for (const std::array<int, 3>& t : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}}) {
        const float normal[3] = {0, 0, 0};
        bytes.append(reinterpret_cast<const char*>(normal), sizeof normal);
        for (int k = 0; k < 3; ++k) {
          const std::array<float, 3> p = corner(t[k]);
          bytes.append(reinterpret_cast<const char*>(p.data()), sizeof(float) * 3);
        }
        bytes.append(2, '\0');
      }
  }
  return bytes;
}

// After a mesh file is read, every value of its query is the host's and the part reader's own
// arithmetic (IEEE operations and the square root, with trigonometry of their own in place of the
// C runtime's, no contraction into fused operations): a mesh gives the same query, byte for byte,
// on every platform and compiler. The digests were taken on Linux; the Windows build must give
// them too. Besides the field values they cover the order and the printing of the numbers.
TEST_F(SignatureTest, TheSameMeshGivesTheSameQueryOnEveryPlatform) {
  const struct {
    const char* label;
    std::vector<std::array<float, 6>> boxes;
    const char* digest;
  } cases[] = {
      // No two spreads alike: the frame is the spread's.
      {"bracket",
       {{0, 0, 0, 40, 10, 5}, {0, 10, 0, 10, 30, 5}, {30, 0, 5, 40, 10, 25}},
       "91ada8cc5e2909fcc6e6222da1036556"},
      // Two spreads alike: the frame turns to the view's four-fold pattern.
      {"cross",
       {{-20, -4, 0, 20, 4, 6}, {-4, -20, 0, 4, -4, 6}, {-4, 4, 0, 4, 20, 6}, {-6, -6, 6, 6, 6, 10}},
       "ebbff415e8af37a6305dd0a5248376f0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    VOKRep* rep = DerivedStlRep(BoxesStl(c.boxes), c.label);
    ASSERT_NE(rep, nullptr);
    HRESULT hr = E_FAIL;
    const std::string query = Query(rep, hr);
    rep->Destroy();
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(nlohmann::json::parse(query).at("signature").contains("views"));
    VOKUnicodeString digest;
    ASSERT_EQ(PLMBasicFileUtilities::computeMD5FromString(query.c_str(), digest), S_OK);
    EXPECT_STREQ(digest.ConvertToChar(), c.digest) << query;
  }
}

TEST_F(SignatureTest, BagOfRepresentationsIsSignedAsAllItsTriangles) {
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, luutest::MakeBox(1, 1, 1));
  // The second cube has side 2 and starts at x = 5, clear of the unit cube, so areas and volumes
  // simply add: 6 + 24 = 30 and 1 + 8 = 9. The triangles add up to 2 * 12 = 24.
  builder.Add(both, luutest::MakeBox(2, 2, 2, 5, 0, 0));
  VOKRep* bag = DerivedRep(both, "bag");
  ASSERT_NE(bag, nullptr);
  ASSERT_TRUE(bag->IsAKindOf("VOK3DBagRep"));
  HRESULT hr;
  nlohmann::json s = nlohmann::json::parse(Query(bag, hr)).at("signature");
  EXPECT_EQ(s.at("triangleCount"), 24);
  EXPECT_NEAR(s.at("area").get<double>(), 6 * 1 + 6 * 4, 1e-9);
  EXPECT_NEAR(s.at("volume").get<double>(), 1 + 8, 1e-9);
  bag->Destroy();
}

TEST_F(SignatureTest, RepresentationWithoutSurfaceCannotBeSigned) {
  VOKRep* empty = VOKRep::Create();
  HRESULT hr = S_OK;
  // The marker proves that the call got as far as GenerateQuery, which failed without writing. A
  // missing manager or signature would have given "".
  EXPECT_EQ(Query(empty, hr), "untouched");
  EXPECT_TRUE(FAILED(hr));
  empty->Destroy();
  Query(nullptr, hr);
  EXPECT_TRUE(FAILED(hr));
}

TEST_F(SignatureTest, ControlsMakeTheComponentFailAsARealPartCannot) {
  VOKRep* rep = DerivedRep(luutest::MakeBox(1, 2, 3), "box");
  ASSERT_NE(rep, nullptr);
  using F = luutest::SignatureFault;

  luutest::SetSignatureFault(F::NoComponent);
  EXPECT_EQ(Manager(), nullptr);

  for (F fault : {F::NoSignature, F::SignatureRefused}) {
    luutest::SetSignatureFault(fault);
    VOKIOrbSignatureManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    VOKIOrbSignature* signature = nullptr;
    HRESULT hr = manager->GetSignature(&signature);
    EXPECT_EQ(signature, nullptr);
    EXPECT_EQ(FAILED(hr), fault == F::SignatureRefused);
    manager->Release();
  }

  HRESULT hr;
  luutest::SetSignatureFault(F::GenerationFails);
  EXPECT_EQ(Query(rep, hr), "untouched");
  EXPECT_TRUE(FAILED(hr));
  luutest::SetSignatureFault(F::EmptyQuery);
  EXPECT_EQ(Query(rep, hr), "");
  EXPECT_EQ(hr, S_OK);
  luutest::SetSignatureFault(F::None);
  EXPECT_FALSE(Query(rep, hr).empty());
  rep->Destroy();
}

}  // namespace
