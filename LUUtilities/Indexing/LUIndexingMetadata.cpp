// Reading the derivation's metadata file: geometric properties and holes.
#include <functional>
#include <utility>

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

// Names and separators are made once: a reading compares and searches them thousands of times.
const VOKUnicodeString& Text(int which) {
  static const VOKUnicodeString texts[] = {"_BoundingBoxOrigin",
                                           "_BoundingBox",
                                           "_OptimizedOrientation",
                                           "_SectionBoundingBoxOx",
                                           "_SectionBoundingBoxOy",
                                           "_SectionBoundingBoxOz",
                                           "_Depth",
                                           "_Diameter",
                                           "_Posi",
                                           "_Dir",
                                           " ",
                                           "",
                                           "(",
                                           ";",
                                           ")"};
  return texts[which];
}
enum { kFirstGeometric = 0, kDepth = 6, kDiameter, kPosi, kDir, kSpace, kNothing, kOpen, kSemicolon, kClose };

bool IsGeometricProperty(const VOKUnicodeString& name) {
  for (int i = kFirstGeometric; i < kDepth; ++i)
    if (name == Text(i)) return true;
  return false;
}

bool IsHoleProperty(const VOKUnicodeString& name) {
  return name == Text(kDepth) || name == Text(kDiameter) || name == Text(kPosi) || name == Text(kDir);
}

// A node whose name cannot be read matches nothing. A positive result of Compare counts as a
// match, here and in the overload below.
bool NameIs(VOKIDOMNode_var& node, const char* expected) {
  VOKUnicodeString name;
  if (FAILED(node->getNodeName(name))) return false;
  return name.Compare(expected) > 0;
}

bool NameIs(const VOKUnicodeString& name, const char* expected) { return name.Compare(expected) > 0; }

// Children are walked from the first by next sibling: no node list is made per element.
// FirstChild is false when the children cannot be had; a node without any gives true and no child.
bool FirstChild(VOKIDOMNode_var& node, VOKIDOMNode_var& child) {
  child = static_cast<VOKBaseUnknown*>(nullptr);
  return SUCCEEDED(node->getFirstChild(child));
}

// Moves `node` on to its next sibling; false, with `node` null, after the last one.
bool NextSibling(VOKIDOMNode_var& node) {
  VOKIDOMNode_var next;
  if (FAILED(node->getNextSibling(next))) next = static_cast<VOKBaseUnknown*>(nullptr);
  node = std::move(next);
  return !!node;
}

bool AttributeValue(VOKIDOMNamedNodeMap_var& map, const char* name, VOKUnicodeString& value) {
  VOKIDOMNode_var attribute;
  if (FAILED(map->getNamedItem(name, attribute)) || !attribute) return false;
  return SUCCEEDED(attribute->getNodeValue(value));
}

// A property is a node with "k" and "v" attributes; "v" is read only for a name sought.
template <class Sought>
bool ReadProperty(VOKIDOMNode_var& node, Sought sought, VOKUnicodeString& name, VOKUnicodeString& value) {
  VOKIDOMNamedNodeMap_var attributes;
  if (FAILED(node->getAttributes(attributes)) || !attributes) return false;
  if (!AttributeValue(attributes, "k", name)) return false;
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

// The first child of the root element; false when there is none.
bool FirstTopNode(VOKIDOMDocument_var& document, VOKIDOMNode_var& first) {
  VOKIDOMElement_var root;
  if (FAILED(document->getDocumentElement(root)) || !root) return false;
  return SUCCEEDED(root->getFirstChild(first)) && !!first;
}

// The geometric properties of a top-level "nprop" group, in the order of the file.
void ReadGeometricProperties(VOKIDOMNode_var& group, VOKListValVOKUnicodeString& names,
                             VOKListValVOKUnicodeString& values) {
  VOKIDOMNode_var property;
  if (!FirstChild(group, property)) return;
  for (; property; NextSibling(property)) {
    VOKUnicodeString name, value;
    if (!ReadProperty(property, IsGeometricProperty, name, value)) continue;
    names.Append(std::move(name));
    values.Append(std::move(value));
  }
}

// Reads the three components of a point "(x;y;z)".
using ComponentsReader = std::function<void(VOKUnicodeString&, double&, double&, double&)>;

// The properties of one "BRepHole" spec from its "nprop" groups; false when its children cannot
// be had (the hole is dropped).
bool ReadHole(VOKIDOMNode_var& feature, PLMHoleSpec& hole, const ComponentsReader& components) {
  VOKIDOMNode_var group;
  if (!FirstChild(feature, group)) return false;
  for (; group; NextSibling(group)) {
    if (!NameIs(group, "nprop")) continue;
    VOKIDOMNode_var property;
    if (!FirstChild(group, property)) continue;
    for (; property; NextSibling(property)) {
      VOKUnicodeString name, value;
      if (!ReadProperty(property, IsHoleProperty, name, value)) continue;
      if (name == Text(kDepth)) {
        value.ConvertToNum(&hole._depth, "%le");
      } else if (name == Text(kDiameter)) {
        value.ConvertToNum(&hole._diameter, "%le");
      } else if (name == Text(kPosi)) {
        components(value, hole._positionX, hole._positionY, hole._positionZ);
      } else {
        components(value, hole._directionX, hole._directionY, hole._directionZ);
      }
    }
  }
  return true;
}

// Every "BRepHole" spec of a top-level "specs" node, in the order of the file.
void ReadHoles(VOKIDOMNode_var& specs, VOKListValPLMHoleSpec& holes, const ComponentsReader& components) {
  VOKIDOMNode_var feature;
  if (!FirstChild(specs, feature)) return;
  for (; feature; NextSibling(feature)) {
    if (!NameIs(feature, "spec")) continue;
    VOKIDOMNamedNodeMap_var featureAttributes;
    if (FAILED(feature->getAttributes(featureAttributes)) || !featureAttributes) continue;
    VOKUnicodeString type;
    if (!AttributeValue(featureAttributes, "ntype", type) || type.Compare("BRepHole") <= 0) continue;
    PLMHoleSpec hole;
    if (ReadHole(feature, hole, components)) holes.Append(hole);
  }
}

}  // namespace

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
  VOKIDOMNode_var top;
  if (!FirstTopNode(document, top)) return 0;

  auto components = [this](VOKUnicodeString& text, double& x, double& y, double& z) {
    extractComponents(text, x, y, z);
  };
  for (; top; NextSibling(top)) {
    VOKUnicodeString topName;
    if (FAILED(top->getNodeName(topName))) continue;
    if (NameIs(topName, "nprop")) ReadGeometricProperties(top, names, values);
    if (NameIs(topName, "specs")) ReadHoles(top, holes, components);
  }
  return 0;
}

void LUIndexing::extractComponents(VOKUnicodeString& text, double& x, double& y, double& z) {
  x = 0;
  y = 0;
  z = 0;
  VOKUnicodeString point = text;
  point.ReplaceAll(Text(kSpace), Text(kNothing));
  int open = point.SearchSubString(Text(kOpen), 0);
  int first = point.SearchSubString(Text(kSemicolon), 0);
  int second = point.SearchSubString(Text(kSemicolon), first + 1);
  int close = point.SearchSubString(Text(kClose), 0);
  point.SubString(open + 1, first - open - 1).ConvertToNum(&x, "%le");
  point.SubString(first + 1, second - first - 1).ConvertToNum(&y, "%le");
  point.SubString(second + 1, close - second - 1).ConvertToNum(&z, "%le");
}
