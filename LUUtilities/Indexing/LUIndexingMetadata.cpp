// Reading the derivation's metadata file: geometric properties and holes.
#include <cstdint>
#include <functional>

#include "LUEnvironment.h"
#include "LUIndexing.h"
#include "LUPrint.h"
#include "LUTrace.h"
#include "PLMBasicFileCrawlUtilities.h"
#include "PLMHoleSpec.h"
#include "VOKIXMLDOM.h"
#include "VOKOpenWithDefaultApplication.h"

namespace {

const char* const kSeparator =
    "================================================================================================\n";

// Read once per process, by the first reading that gets past the existence check.
LU_ONCE_PER_PROCESS_ENV(DebugDataflow, "LU_DebugDataflow")

bool IsGeometricProperty(const VOKUnicodeString& name) {
  // These six names decide what reaches the lists of extractContext. Other geometric properties
  // are dropped, so code that looks up a new name in those lists needs it added here.
  return name == "_BoundingBoxOrigin" || name == "_BoundingBox" || name == "_OptimizedOrientation" ||
         name == "_SectionBoundingBoxOx" || name == "_SectionBoundingBoxOy" || name == "_SectionBoundingBoxOz";
}

// ReadHole handles _Depth, _Diameter and _Posi by name and takes whatever else passes this filter
// for _Dir, so a name added here also needs its own branch there.
bool IsHoleProperty(const VOKUnicodeString& name) {
  return name == "_Depth" || name == "_Diameter" || name == "_Posi" || name == "_Dir";
}

// A node whose name cannot be read matches nothing. A positive result of Compare counts as a
// match, here and in the overload below.
bool NameIs(VOKIDOMNode_var& node, const char* expected) {
  VOKUnicodeString name;
  if (FAILED(node->getNodeName(name))) return false;
  return name.Compare(expected) > 0;
}

bool NameIs(const VOKUnicodeString& name, const char* expected) { return name.Compare(expected) > 0; }

// False means there is no child list at all. A length that cannot be read gives true with a count
// of 0, so the caller's loop simply runs zero times.
bool ChildNodes(VOKIDOMNode_var& node, VOKIDOMNodeList_var& children, uint32_t& count) {
  count = 0;
  if (FAILED(node->getChildNodes(children)) || !children) return false;
  if (FAILED(children->getLength(count))) count = 0;
  return true;
}

bool ItemAt(VOKIDOMNodeList_var& list, uint32_t index, VOKIDOMNode_var& node) {
  return SUCCEEDED(list->item(index, node)) && !!node;
}

bool AttributeValue(VOKIDOMNamedNodeMap_var& map, const char* name, VOKUnicodeString& value) {
  VOKIDOMNode_var attribute;
  if (FAILED(map->getNamedItem(name, attribute)) || !attribute) return false;
  return SUCCEEDED(attribute->getNodeValue(value));
}

// A property is a node with "k" and "v" attributes; "v" is read only for a name sought.
template <class Sought>
bool ReadProperty(VOKIDOMNodeList_var& list, uint32_t index, Sought sought, VOKUnicodeString& name,
                  VOKUnicodeString& value) {
  VOKIDOMNode_var node;
  if (!ItemAt(list, index, node)) return false;
  VOKIDOMNamedNodeMap_var attributes;
  // Nodes that are not elements, such as the white space between tags, have no attribute map in
  // the DOM and drop out here.
  if (FAILED(node->getAttributes(attributes)) || !attributes) return false;
  if (!AttributeValue(attributes, "k", name)) return false;
  // The name is already filled when this returns false, so callers must ignore both outputs then.
  // With IsHoleProperty, a node with k="_Depth" and v="12.5" gives "_Depth" and "12.5"; with
  // IsGeometricProperty the same node stops here.
  if (!sought(name)) return false;
  return AttributeValue(attributes, "v", value);
}

// The metadata file parsed without validation; false when it cannot be.
bool ParseMetadata(const VOKUnicodeString& path, VOKIDOMDocument_var& document) {
  VOKIDOMDocumentBuilder_var builder;
  if (FAILED(CreateVOKIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM)) || !builder) return false;
  VOKListValVOKUnicodeString optionNames;
  VOKListValVOKUnicodeString optionValues;
  optionNames.Append("VOKDoValidation");
  optionValues.Append("false");
  VOKISAXEntityResolver_var entityResolver;
  VOKISAXErrorHandler_var errorHandler;
  return SUCCEEDED(builder->parse(path, document, optionNames, optionValues, entityResolver, errorHandler)) &&
         !!document;
}

// The children of the root element; false when there are none.
bool TopNodes(VOKIDOMDocument_var& document, VOKIDOMNodeList_var& nodes, uint32_t& count) {
  VOKIDOMElement_var root;
  if (FAILED(document->getDocumentElement(root)) || !root) return false;
  if (FAILED(root->getChildNodes(nodes)) || !nodes) return false;
  count = 0;
  // Unlike in ChildNodes, an empty list or an unreadable length is a failure here, so
  // extractContext can stop before its loop.
  return SUCCEEDED(nodes->getLength(count)) && count > 0;
}

// The geometric properties of a top-level "nprop" group, in the order of the file.
void ReadGeometricProperties(VOKIDOMNode_var& group, VOKListValVOKUnicodeString& names,
                             VOKListValVOKUnicodeString& values) {
  VOKIDOMNodeList_var properties;
  uint32_t count = 0;
  if (!ChildNodes(group, properties, count)) return;
  for (uint32_t j = 0; j < count; ++j) {
    VOKUnicodeString name, value;
    if (!ReadProperty(properties, j, IsGeometricProperty, name, value)) continue;
    // Name and value go in together, so a property has the same position in both lists.
    // getBoundingBox and getOptimizedTransformation rely on this: they locate the name and take
    // the value at that position. A property without a "v" reaches neither list.
    names.Append(name);
    values.Append(value);
  }
}

// Reads the three components of a point "(x;y;z)".
using ComponentsReader = std::function<void(VOKUnicodeString&, double&, double&, double&)>;

// The properties of one "BRepHole" spec from its "nprop" groups; false when the spec has no
// children (the hole is dropped).
bool ReadHole(VOKIDOMNode_var& feature, PLMHoleSpec& hole, const ComponentsReader& components) {
  VOKIDOMNodeList_var groups;
  uint32_t groupCount = 0;
  if (!ChildNodes(feature, groups, groupCount)) return false;
  // The properties of all groups land in the same hole, so when a name occurs twice the later one
  // in the file wins.
  for (uint32_t k = 0; k < groupCount; ++k) {
    VOKIDOMNode_var group;
    if (!ItemAt(groups, k, group) || !NameIs(group, "nprop")) continue;
    VOKIDOMNodeList_var properties;
    uint32_t count = 0;
    if (!ChildNodes(group, properties, count)) continue;
    for (uint32_t m = 0; m < count; ++m) {
      VOKUnicodeString name, value;
      if (!ReadProperty(properties, m, IsHoleProperty, name, value)) continue;
      if (name == "_Depth") {
        value.ConvertToNum(&hole._depth, "%le");
      } else if (name == "_Diameter") {
        value.ConvertToNum(&hole._diameter, "%le");
      } else if (name == "_Posi") {
        components(value, hole._positionX, hole._positionY, hole._positionZ);
      } else {
        components(value, hole._directionX, hole._directionY, hole._directionZ);
      }
    }
  }
  // True even when no property was recognised: the hole then keeps the values it was constructed
  // with.
  return true;
}

// Every "BRepHole" spec of a top-level "specs" node, in the order of the file.
void ReadHoles(VOKIDOMNode_var& specs, VOKListValPLMHoleSpec& holes, const ComponentsReader& components) {
  VOKIDOMNodeList_var features;
  uint32_t featureCount = 0;
  if (!ChildNodes(specs, features, featureCount)) return;
  for (uint32_t j = 0; j < featureCount; ++j) {
    VOKIDOMNode_var feature;
    if (!ItemAt(features, j, feature) || !NameIs(feature, "spec")) continue;
    VOKIDOMNamedNodeMap_var featureAttributes;
    if (FAILED(feature->getAttributes(featureAttributes)) || !featureAttributes) continue;
    VOKUnicodeString type;
    if (!AttributeValue(featureAttributes, "ntype", type) || type.Compare("BRepHole") <= 0) continue;
    PLMHoleSpec hole;
    if (ReadHole(feature, hole, components)) holes.Append(hole);
  }
}

}  // namespace

// Returns 1 only when the file is missing; one that cannot be parsed gives 0 with nothing added.
// The lists are appended to, not cleared, so a caller that wants this file's data alone passes
// empty ones.
int LUIndexing::extractContext(VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values,
                               VOKListValPLMHoleSpec& holes) {
  VOKUnicodeString path = getMetadataDir();
  path.Append(VOK_PATH_SEPARATOR);
  path.Append("metadata.xml");

  if (!PLMBasicFileCrawlUtilities::IsFileExisting(path)) {
    LUPrint("ERROR (broken link): the metadata file no longer exists, it should be located at %s\n",
            path.ConvertToChar());
    return 1;
  }

  LUTrace::Debug("%s", kSeparator);
  LUTrace::Debug("Extracted data path (tempo): '%s'", path.ConvertToChar());
  LUTrace::Debug("%s", kSeparator);

  if (DebugDataflow().set) {
    LUPrint("Display metadata...\n");
    VOKOpenWithDefaultApplication(path.ConvertToUTF16());
  }

  // A file that cannot be parsed, or holds nothing under its root, gives nothing.
  VOKIDOMDocument_var document;
  if (!ParseMetadata(path, document)) return 0;
  VOKIDOMNodeList_var topNodes;
  uint32_t topCount = 0;
  if (!TopNodes(document, topNodes, topCount)) return 0;

  // ReadHoles and ReadHole are free functions, so the member extractComponents reaches them
  // through this wrapper. It captures this and must not outlive the object.
  auto components = [this](VOKUnicodeString& text, double& x, double& y, double& z) {
    extractComponents(text, x, y, z);
  };
  for (uint32_t i = 0; i < topCount; ++i) {
    VOKIDOMNode_var top;
    if (!ItemAt(topNodes, i, top)) continue;
    VOKUnicodeString topName;
    if (FAILED(top->getNodeName(topName))) continue;
    // The root may hold several groups of either kind; their content is accumulated in file order.
    if (NameIs(topName, "nprop")) ReadGeometricProperties(top, names, values);
    if (NameIs(topName, "specs")) ReadHoles(top, holes, components);
  }
  return 0;
}

// The text must have the form "(x;y;z)". It is left unchanged, as the spaces are removed from a
// copy, and the outputs lose their earlier values in any case.
void LUIndexing::extractComponents(VOKUnicodeString& text, double& x, double& y, double& z) {
  x = 0;
  y = 0;
  z = 0;
  VOKUnicodeString point = text;
  // Spaces go first, so that the cuts below hold bare numbers. "(1.5; -2; 30)" becomes
  // "(1.5;-2;30)", with open = 0, first = 4, second = 7 and close = 10. The cuts by start and
  // length are then (1, 3) for "1.5", (5, 2) for "-2" and (8, 2) for "30".
  point.ReplaceAll(" ", "");
  int open = point.SearchSubString("(", 0);
  int first = point.SearchSubString(";", 0);
  int second = point.SearchSubString(";", first + 1);
  int close = point.SearchSubString(")", 0);
  point.SubString(open + 1, first - open - 1).ConvertToNum(&x, "%le");
  point.SubString(first + 1, second - first - 1).ConvertToNum(&y, "%le");
  point.SubString(second + 1, close - second - 1).ConvertToNum(&z, "%le");
}
