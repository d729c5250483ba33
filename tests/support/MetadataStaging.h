// Stages the derived data of a document for the metadata readers: a repository
// directory holding <key>/metadata.xml, written from a fixture or a text.
#ifndef LUU_METADATA_STAGING_H
#define LUU_METADATA_STAGING_H

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "PLMHoleSpec.h"
#include "TestSupport.h"
#include "VOKListVal.h"

namespace luutest {

/** The text of tests/fixtures/metadata/`name`, with each "@KEY@" replaced by its value. */
inline std::string MetadataFixture(const std::string& name,
                                   const std::map<std::string, std::string>& substitutions = {}) {
  std::string text = ReadFile(std::string(LUU_FIXTURES_DIR) + "/metadata/" + name);
  for (const auto& entry : substitutions) {
    std::string token = "@" + entry.first + "@";
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + entry.second.size()))
      text.replace(at, token.size(), entry.second);
  }
  return text;
}

/** A repository with one derived document, and an LUIndexing that derived it last. */
class MetadataStage {
 public:
  MetadataStage(const std::string& repository, const std::string& key = "doc-key")
      : _repository(repository), _key(key) {
    // What is already there is used as it is.
#ifdef _WIN32
    std::error_code ignored;
    std::filesystem::create_directory(FsPath(_repository), ignored);
    std::filesystem::create_directory(FsPath(Directory()), ignored);
#else
    ::mkdir(_repository.c_str(), 0700);
    ::mkdir(Directory().c_str(), 0700);
#endif
  }
  std::string Directory() const { return _repository + VOK_PATH_SEPARATOR + _key; }
  std::string MetadataPath() const { return Directory() + VOK_PATH_SEPARATOR + "metadata.xml"; }
  void Write(const std::string& content) const { WriteFile(MetadataPath(), content); }
  void WriteFixture(const std::string& name, const std::map<std::string, std::string>& substitutions = {}) const {
    Write(MetadataFixture(name, substitutions));
  }
  /** Points `indexing` at the repository and makes the document its last derived one. */
  void Attach(LUIndexing& indexing) const {
    VOKUnicodeString repository(_repository.c_str());
    indexing.setDerivedObjectDir(repository);
    LUIndexingInspector::DocKey(indexing) = _key.c_str();
  }

 private:
  std::string _repository;
  std::string _key;
};

inline std::vector<std::string> Strings(const VOKListValVOKUnicodeString& list) {
  std::vector<std::string> out;
  for (int i = 1; i <= list.Size(); ++i) out.push_back(list[i].ConvertToChar());
  return out;
}

/** A hole's fields in their order: position, direction, diameter, depth. */
inline std::vector<double> Fields(const PLMHoleSpec& hole) {
  return {hole._positionX,  hole._positionY,  hole._positionZ, hole._directionX,
          hole._directionY, hole._directionZ, hole._diameter,  hole._depth};
}

inline std::vector<std::vector<double>> Holes(const VOKListValPLMHoleSpec& holes) {
  std::vector<std::vector<double>> out;
  for (int i = 1; i <= holes.Size(); ++i) out.push_back(Fields(holes[i]));
  return out;
}

}  // namespace luutest

#endif
