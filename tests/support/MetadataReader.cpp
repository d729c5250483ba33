/*
 * Turns the XML text of a metadata file into a plain Metadata value by walking a libxml2 tree.
 * ReadMetadata loads the text and hands it to ParseMetadata, which looks at the direct children of
 * the root and copies out each string it keeps, so the result does not depend on the tree, freed
 * before the return. Text that libxml2 rejects leaves `parsed` false and the rest empty. Numbers
 * works on its own, on the text of a single list.
 */
#include "MetadataReader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>

#include "TestSupport.h"

namespace luutest {

namespace {

// An absent attribute and an empty one both give "". xmlGetProp hands over an allocated copy, so
// it is released here once the std::string holds the text.
std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return "";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// The type is tested first because the blanks between elements are nodes of the same child lists.
bool Named(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

}  // namespace

std::string Metadata::Property(const std::string& name) const {
  for (const auto& p : properties)
    if (p.first == name) return p.second;
  return "";
}

// Tells a property with an empty value from an absent one, which Property() cannot.
bool Metadata::HasProperty(const std::string& name) const {
  for (const auto& p : properties)
    if (p.first == name) return true;
  return false;
}

Metadata ParseMetadata(const std::string& xml) {
  Metadata m;
  // Without a recovery option, malformed text gives no tree at all; XML_PARSE_NONET keeps the
  // parser off the network.
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "metadata.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return m;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root) {
    m.parsed = true;
    m.rootName = reinterpret_cast<const char*>(root->name);
    for (xmlAttr* a = root->properties; a; a = a->next)
      m.rootAttributes[reinterpret_cast<const char*>(a->name)] =
          Attribute(root, reinterpret_cast<const char*>(a->name));
    for (xmlNode* child = root->children; child; child = child->next) {
      if (Named(child, "nprop")) {
        for (xmlNode* p = child->children; p; p = p->next)
          if (p->type == XML_ELEMENT_NODE) m.properties.emplace_back(Attribute(p, "k"), Attribute(p, "v"));
      } else if (Named(child, "intents")) {
        for (xmlNode* i = child->children; i; i = i->next)
          if (Named(i, "intent")) m.intents.push_back(Attribute(i, "name"));
      } else if (Named(child, "specs")) {
        for (xmlNode* spec = child->children; spec; spec = spec->next) {
          // All "nprop" groups of one spec merge into a single map, where a repeated key keeps its
          // last value; the top-level properties keep their duplicates.
          if (!Named(spec, "spec") || Attribute(spec, "ntype") != "BRepHole") continue;
          std::map<std::string, std::string> hole;
          for (xmlNode* group = spec->children; group; group = group->next)
            if (Named(group, "nprop"))
              for (xmlNode* p = group->children; p; p = p->next)
                if (p->type == XML_ELEMENT_NODE) hole[Attribute(p, "k")] = Attribute(p, "v");
          m.holes.push_back(hole);
        }
      }
    }
  }
  xmlFreeDoc(doc);
  return m;
}

Metadata ReadMetadata(const std::string& path) { return ParseMetadata(ReadFile(path)); }

// For "(1;2.5)" the inner text is "1;2.5", split at index 1 into "1" and "2.5". One bad piece
// empties the whole result, so "(1;)" and "()" give no numbers.
std::vector<double> Numbers(const std::string& list) {
  std::vector<double> numbers;
  if (list.size() < 2 || list.front() != '(' || list.back() != ')') return numbers;
  std::string inner = list.substr(1, list.size() - 2);
  size_t start = 0;
  for (;;) {
    size_t end = inner.find(';', start);
    std::string piece = inner.substr(start, end == std::string::npos ? std::string::npos : end - start);
    char* stop = nullptr;
    double value = std::strtod(piece.c_str(), &stop);
    // strtod stops at the terminator of an empty piece too, which would pass as 0 without the
    // first test.
    if (piece.empty() || *stop != '\0') return {};
    numbers.push_back(value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return numbers;
}

}  // namespace luutest
