// The host's XML DOM parser: building, parsing options, navigation, values,
// lifetimes of the tree and the objects, and error reporting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NamedPipe.h"
#include "StandaloneHost.h"
#include "TestSupport.h"
#include "VOKIXMLDOM.h"

using ::testing::ElementsAre;

namespace {

// Tests write XML text to a file, parse it through a newly made builder, and then examine the tree
// through interface handles. Results come back as an HRESULT plus an out parameter, and the tests
// check both: S_OK goes with a filled handle, S_FALSE with an empty one where there is nothing to
// return, and a failure code with no document. The fixture's Parse gives the parser's result back
// unjudged, so the same helper serves the tests that expect a refusal. Options travel as two
// parallel lists, one of names and one of values.
class XMLDOM : public luutest::HostTest {
 protected:
  VOKListValVOKUnicodeString OptionNames(std::initializer_list<const char*> names) {
    VOKListValVOKUnicodeString list;
    for (const char* n : names) list.Append(n);
    return list;
  }
  // The builder is local and its handle is gone on return, so a document handed out here has to
  // work without it. The parse result is returned rather than asserted, since some callers expect
  // E_NOTIMPL, E_INVALIDARG or E_FAIL.
  HRESULT Parse(const std::string& text, VOKIDOMDocument_var& document, const VOKListValVOKUnicodeString& names,
                const VOKListValVOKUnicodeString& values,
                const VOKISAXErrorHandler_var& handler = VOKISAXErrorHandler_var()) {
    // A name beyond ASCII: the path is UTF-8 (on Windows, never read in the code page).
    std::string path = _temp / "docum\xc3\xa9nt.xml";
    luutest::WriteFile(path, text);
    VOKIDOMDocumentBuilder_var builder;
    EXPECT_EQ(CreateVOKIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM), S_OK);
    EXPECT_TRUE(!!builder);
    return builder->parse(path.c_str(), document, names, values, VOKISAXEntityResolver_var(), handler);
  }
  HRESULT Parse(const std::string& text, VOKIDOMDocument_var& document) {
    return Parse(text, document, OptionNames({"VOKDoValidation"}), OptionNames({"false"}));
  }
};

std::string Name(VOKIDOMNode_var& node) {
  VOKUnicodeString name;
  EXPECT_EQ(node->getNodeName(name), S_OK);
  // The characters are copied into the returned string before `name`, which is destroyed on
  // return, goes away.
  return name.ConvertToChar();
}

std::vector<std::string> ChildNames(VOKIDOMNode_var node) {
  VOKIDOMNodeList_var children;
  EXPECT_EQ(node->getChildNodes(children), S_OK);
  uint32_t count = 0;
  EXPECT_EQ(children->getLength(count), S_OK);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    VOKIDOMNode_var child;
    EXPECT_EQ(children->item(i, child), S_OK);
    names.push_back(Name(child));
  }
  return names;
}

TEST_F(XMLDOM, BuilderExistsOnlyForTheKnownImplementation) {
  VOKIDOMDocumentBuilder_var builder;
  EXPECT_EQ(CreateVOKIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM), S_OK);
  EXPECT_TRUE(!!builder);
  VOKIDOMDocumentBuilder_var other;
  // An interface's identifier stands in for an implementation the factory does not know: the call
  // has to fail and leave the handle empty.
  EXPECT_TRUE(FAILED(CreateVOKIXMLDOMDocumentBuilder(other, IID_VOKIDOMNode)));
  EXPECT_TRUE(!other);
}

TEST_F(XMLDOM, NavigatesElementsTextAndAttributes) {
  VOKIDOMDocument_var document;
  ASSERT_EQ(Parse("<?xml version=\"1.0\"?><m a=\"1\"><x:n xmlns:x=\"urn:x\" k=\"K\" x:v=\"V\">t</x:n><!--c-->"
                  "<![CDATA[d]]><?pi data?></m>",
                  document),
            S_OK);
  ASSERT_TRUE(!!document);
  VOKIDOMNode_var asNode(document);
  EXPECT_EQ(Name(asNode), "#document");

  VOKIDOMElement_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  VOKIDOMNode_var rootNode(root);
  EXPECT_EQ(Name(rootNode), "m");
  EXPECT_THAT(ChildNames(rootNode), ElementsAre("x:n", "#comment", "#cdata-section", "pi"));

  VOKIDOMNodeList_var children;
  ASSERT_EQ(root->getChildNodes(children), S_OK);
  VOKIDOMNode_var element, comment, past;
  ASSERT_EQ(children->item(0, element), S_OK);
  ASSERT_EQ(children->item(1, comment), S_OK);
  // The root has four children at indices 0 to 3, so 4 is the first index past the end. S_FALSE
  // counts as success for the SUCCEEDED macro, so a caller has to compare with S_OK or test the
  // handle.
  EXPECT_EQ(children->item(4, past), S_FALSE);
  EXPECT_TRUE(!past);

  VOKUnicodeString value;
  EXPECT_EQ(comment->getNodeValue(value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "c");
  VOKIDOMNamedNodeMap_var none;
  // A node that is no element yields no map at all, rather than an empty one.
  EXPECT_EQ(comment->getAttributes(none), S_FALSE);
  EXPECT_TRUE(!none);

  VOKIDOMNamedNodeMap_var attributes;
  ASSERT_EQ(element->getAttributes(attributes), S_OK);
  uint32_t count = 0;
  EXPECT_EQ(attributes->getLength(count), S_OK);
  // The start tag carries three attributes, but the declaration xmlns:x is not counted, which
  // leaves k and x:v.
  EXPECT_EQ(count, 2u);
  VOKIDOMNode_var k, v, absent;
  ASSERT_EQ(attributes->getNamedItem("k", k), S_OK);
  ASSERT_EQ(attributes->getNamedItem("x:v", v), S_OK);
  // Lookup goes by the qualified name: "x:v" is found above, while its local part alone is not.
  EXPECT_EQ(attributes->getNamedItem("v", absent), S_FALSE);
  EXPECT_TRUE(!absent);
  EXPECT_EQ(Name(k), "k");
  EXPECT_EQ(Name(v), "x:v");
  EXPECT_EQ(k->getNodeValue(value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "K");
  EXPECT_EQ(v->getNodeValue(value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "V");
  unsigned short type = 0;
  EXPECT_EQ(k->getNodeType(type), S_OK);
  EXPECT_EQ(type, VOKIDOMNode::ATTRIBUTE_NODE);
  VOKIDOMAttr_var asAttribute(k);
  EXPECT_TRUE(!!asAttribute);
  // Constructing a handle from one of another interface leaves it empty when the object lacks that
  // interface, so the handle must be tested before use.
  VOKIDOMElement_var notAnElement(k);
  EXPECT_TRUE(!notAnElement);

  // An element's own value is empty; its text is a child.
  EXPECT_EQ(element->getNodeValue(value), S_OK);
  // `value` still held "V" from the attribute above, so this also shows that the call overwrites
  // the old content instead of leaving it.
  EXPECT_STREQ(value.ConvertToChar(), "");
  EXPECT_THAT(ChildNames(element), ElementsAre("#text"));
}

// The names of a node's children, walked from the first by next sibling.
std::vector<std::string> SiblingNames(VOKIDOMNode_var node) {
  std::vector<std::string> names;
  VOKIDOMNode_var child;
  HRESULT hr = node->getFirstChild(child);
  // The expected code is derived from the handle, so a filled handle with S_FALSE, or an empty one
  // with S_OK, fails at every step of the walk.
  EXPECT_EQ(hr, child ? S_OK : S_FALSE);
  while (child) {
    names.push_back(Name(child));
    VOKIDOMNode_var next;
    hr = child->getNextSibling(next);
    EXPECT_EQ(hr, next ? S_OK : S_FALSE);
    child = next;
  }
  return names;
}

TEST_F(XMLDOM, FirstChildAndNextSiblingWalkTheChildrenInDocumentOrder) {
  VOKIDOMDocument_var document;
  // The internal subset declares the entity e so that the value of b contains a reference, and the
  // comment after the root gives the document itself a last child beyond the root element.
  ASSERT_EQ(Parse("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY e \"E\">]><m a=\"1\" b=\"x&e;y\">"
                  "<n k=\"K\">t<o/>u</n><!--c--><![CDATA[d]]><?pi data?><p/></m><!--after-->",
                  document),
            S_OK);
  VOKIDOMNode_var documentNode(document);
  EXPECT_EQ(SiblingNames(documentNode), ChildNames(documentNode));
  EXPECT_THAT(SiblingNames(documentNode), ElementsAre("m", "m", "#comment"));  // the document type, the root
  VOKIDOMNode_var none;
  EXPECT_EQ(documentNode->getNextSibling(none), S_FALSE);
  EXPECT_TRUE(!none);

  VOKIDOMElement_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  VOKIDOMNode_var rootNode(root);
  EXPECT_THAT(SiblingNames(rootNode), ElementsAre("n", "#comment", "#cdata-section", "pi", "p"));
  VOKIDOMNode_var n;
  ASSERT_EQ(rootNode->getFirstChild(n), S_OK);
  EXPECT_THAT(SiblingNames(n), ElementsAre("#text", "o", "#text"));

  // Leaves have no first child; an attribute's children are its text, and it has no siblings.
  VOKIDOMNode_var text, inner;
  ASSERT_EQ(n->getFirstChild(text), S_OK);
  EXPECT_EQ(text->getFirstChild(inner), S_FALSE);
  EXPECT_TRUE(!inner);
  VOKIDOMNamedNodeMap_var attributes;
  ASSERT_EQ(rootNode->getAttributes(attributes), S_OK);
  VOKIDOMNode_var a, b;
  ASSERT_EQ(attributes->getNamedItem("a", a), S_OK);
  ASSERT_EQ(attributes->getNamedItem("b", b), S_OK);
  EXPECT_EQ(a->getNextSibling(none), S_FALSE) << "the next attribute is no sibling";
  EXPECT_TRUE(!none);
  EXPECT_EQ(SiblingNames(a), ChildNames(a));
  // For b only the agreement of the two walks is checked, not how its value with the entity
  // reference is divided into children; the plain value of a is pinned to one text node below.
  EXPECT_EQ(SiblingNames(b), ChildNames(b));
  EXPECT_THAT(SiblingNames(a), ElementsAre("#text"));
}

TEST_F(XMLDOM, ValuesAreUTF8AndAttributeValuesAreNormalised) {
  VOKIDOMDocument_var document;
  ASSERT_EQ(Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><m k=\"\xe9&#x20AC;\ta\"/>", document), S_OK);
  VOKIDOMElement_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  VOKIDOMAttr_var k;
  ASSERT_EQ(root->getAttributeNode("k", k), S_OK);
  VOKUnicodeString value;
  ASSERT_EQ(k->getNodeValue(value), S_OK);
  // The Latin-1 byte E9 becomes C3 A9, the character reference 20AC becomes E2 82 AC, and the
  // literal tab becomes a space by attribute normalisation.
  EXPECT_STREQ(value.ConvertToChar(), "\xc3\xa9\xe2\x82\xac a");
}

TEST_F(XMLDOM, NodesKeepTheTreeAliveAfterTheDocumentIsReleased) {
  // Counts are compared with this baseline, because other objects may already be alive. The inner
  // block then drops every handle except `attribute`, which is declared outside it.
  long before = VOKStandalone::LiveObjectCount();
  VOKIDOMNode_var attribute;
  {
    VOKIDOMDocument_var document;
    ASSERT_EQ(Parse("<m><n k=\"kept\"/></m>", document), S_OK);
    VOKIDOMElement_var root;
    ASSERT_EQ(document->getDocumentElement(root), S_OK);
    VOKIDOMNodeList_var children;
    ASSERT_EQ(root->getChildNodes(children), S_OK);
    VOKIDOMNode_var n;
    ASSERT_EQ(children->item(0, n), S_OK);
    VOKIDOMNamedNodeMap_var attributes;
    ASSERT_EQ(n->getAttributes(attributes), S_OK);
    ASSERT_EQ(attributes->getNamedItem("k", attribute), S_OK);
  }
  // The attribute and the tree it lives in.
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before + 2);
  VOKUnicodeString value;
  ASSERT_EQ(attribute->getNodeValue(value), S_OK);
  EXPECT_STREQ(value.ConvertToChar(), "kept");
  // Clearing the last handle must free both remaining objects, the attribute and the tree,
  // bringing the count back to the baseline.
  attribute = static_cast<VOKBaseUnknown*>(nullptr);
  EXPECT_EQ(VOKStandalone::LiveObjectCount(), before);
}

TEST_F(XMLDOM, OptionsOtherThanNoValidationAreRefused) {
  // A known option with an unsupported value gives E_NOTIMPL, whereas an unaccepted name, or a
  // name without a matching value, gives E_INVALIDARG. Empty lists are accepted.
  struct Case {
    VOKListValVOKUnicodeString names, values;
    HRESULT expected;
  } cases[] = {
      {OptionNames({}), OptionNames({}), S_OK},
      {OptionNames({"VOKDoValidation"}), OptionNames({"false"}), S_OK},
      {OptionNames({"VOKDoValidation"}), OptionNames({"true"}), E_NOTIMPL},
      {OptionNames({"VOKLoadExternalDTD"}), OptionNames({"false"}), E_INVALIDARG},
      {OptionNames({"VOKDoValidation"}), OptionNames({}), E_INVALIDARG},
  };
  for (Case& c : cases) {
    VOKIDOMDocument_var document;
    EXPECT_EQ(Parse("<m/>", document, c.names, c.values), c.expected);
    EXPECT_EQ(!!document, c.expected == S_OK);
  }
}

TEST_F(XMLDOM, UnreadableFilesGiveNoDocument) {
  VOKIDOMDocumentBuilder_var builder;
  ASSERT_EQ(CreateVOKIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM), S_OK);
  VOKListValVOKUnicodeString names, values;
  names.Append("VOKDoValidation");
  values.Append("false");
  luutest::NamedPipe pipe(_temp);
  ASSERT_TRUE(pipe.ok());
  // In turn: an empty path, a missing file, a directory, a named pipe and the null device. One
  // builder serves all five, so a failed parse must not change how the next is answered.
  for (std::string path : {std::string(), _temp / "missing.xml", _temp.path(), pipe.path(), luutest::NullDevice()}) {
    VOKIDOMDocument_var document;
    EXPECT_EQ(
        builder->parse(path.c_str(), document, names, values, VOKISAXEntityResolver_var(), VOKISAXErrorHandler_var()),
        E_FAIL)
        << path;
    EXPECT_TRUE(!document);
  }
}

class RecordingHandler : public VOKISAXErrorHandler {
 public:
  void warning(const VOKUnicodeString& message, int line) override { Record("warning", message, line); }
  void error(const VOKUnicodeString& message, int line) override { Record("error", message, line); }
  void fatalError(const VOKUnicodeString& message, int line) override { Record("fatal", message, line); }
  std::vector<std::string> messages;

 private:
  // Entries keep the order of the calls and read like "fatal 3: text", with the kind first and
  // then the line number.
  void Record(const char* kind, const VOKUnicodeString& message, int line) {
    messages.push_back(std::string(kind) + " " + std::to_string(line) + ": " + message.ConvertToChar());
  }
};

TEST_F(XMLDOM, ParseErrorsGoToTheHandlerAndNeverToStandardStreams) {
  RecordingHandler* handler = new RecordingHandler;
  // The new object starts with a reference of its own and the handle adds another, so the Release
  // below leaves the handle as owner. The raw pointer stays usable for reading `messages` only
  // while `handle` lives.
  VOKISAXErrorHandler_var handle(handler);
  handler->Release();  // the handle's reference is the one left
  VOKIDOMDocument_var document;
  ::testing::internal::CaptureStderr();
  luutest::StdoutCapture out;
  HRESULT hr = Parse("<m>\n<n>\n</m>", document, OptionNames({"VOKDoValidation"}), OptionNames({"false"}), handle);
  // Both captures end before the first expectation, so that a failure's own output is not
  // swallowed by them.
  std::string printed = out.Take();
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_TRUE(!document);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(errors, "");
  // This must stop the test when nothing was recorded, since the next line reads the first entry.
  ASSERT_FALSE(handler->messages.empty());
  EXPECT_THAT(handler->messages[0], ::testing::StartsWith("fatal 3: Opening and ending tag mismatch"));
}

TEST_F(XMLDOM, InterfacesAreFoundByName) {
  VOKIDOMDocument_var document;
  ASSERT_EQ(Parse("<m/>", document), S_OK);
  void* found = nullptr;
  ASSERT_EQ(document->QueryInterface("VOKIDOMNode", &found), S_OK);
  // A successful query hands out a reference that the caller owns; the pointer is untyped, so it
  // is cast before being released.
  static_cast<VOKBaseUnknown*>(found)->Release();
  EXPECT_EQ(document->QueryInterface("VOKIDOMNodeList", &found), E_NOINTERFACE);
}

}  // namespace
