// Parts derived as a search derives them (LUIndexing: the derivation through the contained
// part reader, the light specs, the signature query), turned into the ranking's features.
#ifndef LUU_TEST_RANKED_PARTS_H
#define LUU_TEST_RANKED_PARTS_H

#include <gtest/gtest.h>

#include <string>

#include "LUIndexing.h"
#include "LULightSpecs.h"
#include "Ranking.h"
#include "RankingHostSpecs.h"
#include "VOKDocument.h"

namespace luutest {

/** The signature query and light specs of the part file at `path`, derived under `name`. */
inline bool DeriveForRanking(const std::string& path, const std::string& name, std::string& json,
                             luu_ranking::PartSpecs& specs) {
  LUIndexing indexing;
  indexing.setAppContext("LumenSearchCmd");
  VOKDocument* document = new VOKDocument(path.c_str());
  VOKUnicodeString argument, display(name.c_str());
  const int derived = indexing.deriveData(argument, document, display);
  document->Release();
  if (derived != 0) return false;
  LULightSpecs light;
  if (indexing.getSpecs(light) != 0) return false;
  VOKUnicodeString query;
  if (indexing.getJSONQuery(query) != 0 || query.IsEmpty()) return false;
  json.assign(query.ConvertToChar(), query.GetLengthInByte());
  const bool mesh = path.size() > 4 && path.compare(path.size() - 4, 4, ".stl") == 0;
  specs = luu_ranking::FromLightSpecs(light, !mesh);
  return true;
}

/** The ranking features of the part file at `path`. */
inline luu_ranking::Features RankedPart(const std::string& path, const std::string& name) {
  std::string json, error;
  luu_ranking::PartSpecs specs;
  luu_ranking::Features features;
  EXPECT_TRUE(DeriveForRanking(path, name, json, specs)) << path;
  EXPECT_TRUE(luu_ranking::MakeFeatures(json, specs, features, &error)) << path << ": " << error;
  return features;
}

}  // namespace luutest

#endif
