// Reads a derivation's metadata file with libxml2, independently of the system's own reader.
#ifndef LUU_METADATA_READER_H
#define LUU_METADATA_READER_H

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace luutest {

struct Metadata {
  bool parsed = false;
  std::string rootName;
  std::map<std::string, std::string> rootAttributes;
  std::vector<std::string> intents;
  std::vector<std::pair<std::string, std::string>> properties;  // top-level groups, in order
  std::vector<std::map<std::string, std::string>> holes;        // "BRepHole" features
  /** The value of the first top-level property `name`, or "" when absent. */
  std::string Property(const std::string& name) const;
  bool HasProperty(const std::string& name) const;
};

Metadata ParseMetadata(const std::string& xml);
Metadata ReadMetadata(const std::string& path);

/** The numbers of "(a;b;...)"; empty when the text is not such a list. */
std::vector<double> Numbers(const std::string& list);

}  // namespace luutest

#endif
