// The host's XML DOM parser: a document builder and the W3C DOM Level 2 Core
// node interfaces the system reads a parsed document through.
//
// Every operation returns a status, negative on failure; S_FALSE says that the
// call went well but there is no object to give (an absent attribute, an
// index past the end), and the handle is then null. Objects come back through
// typed handles, each holding one reference. A node keeps its document's tree
// alive: handles may be released in any order. A document and the objects made
// from it are used from one thread at a time. White space between elements is
// not kept as text nodes.
//
// Parsing never validates, never loads anything from outside the file (no
// external DTD, no external entity, no network, no XInclude) and keeps the
// parser's limits on entity amplification, nesting depth and text length; the
// file itself may be no larger than the host's XML size limit.
#ifndef VOKIXMLDOM_h
#define VOKIXMLDOM_h

#include <cstdint>

#include "VOKBaseUnknown.h"
#include "VOKBaseUnknown_var.h"
#include "VOKListVal.h"
#include "VOKUnicodeString.h"

class VOKIDOMNode;
class VOKIDOMAttr;
class VOKIDOMElement;
class VOKIDOMDocument;
class VOKIDOMNodeList;
class VOKIDOMNamedNodeMap;
class VOKIDOMDocumentBuilder;
class VOKISAXEntityResolver;
class VOKISAXErrorHandler;

typedef VOKTypedVar<VOKIDOMNode> VOKIDOMNode_var;
typedef VOKTypedVar<VOKIDOMAttr> VOKIDOMAttr_var;
typedef VOKTypedVar<VOKIDOMElement> VOKIDOMElement_var;
typedef VOKTypedVar<VOKIDOMDocument> VOKIDOMDocument_var;
typedef VOKTypedVar<VOKIDOMNodeList> VOKIDOMNodeList_var;
typedef VOKTypedVar<VOKIDOMNamedNodeMap> VOKIDOMNamedNodeMap_var;
typedef VOKTypedVar<VOKIDOMDocumentBuilder> VOKIDOMDocumentBuilder_var;
typedef VOKTypedVar<VOKISAXEntityResolver> VOKISAXEntityResolver_var;
typedef VOKTypedVar<VOKISAXErrorHandler> VOKISAXErrorHandler_var;

extern HB_API const IID IID_VOKIDOMNode;
extern HB_API const IID IID_VOKIDOMAttr;
extern HB_API const IID IID_VOKIDOMElement;
extern HB_API const IID IID_VOKIDOMDocument;
extern HB_API const IID IID_VOKIDOMNodeList;
extern HB_API const IID IID_VOKIDOMNamedNodeMap;
extern HB_API const IID IID_VOKIDOMDocumentBuilder;
extern HB_API const IID IID_VOKISAXEntityResolver;
extern HB_API const IID IID_VOKISAXErrorHandler;

/** The identifier of the host's DOM parser implementation. */
extern HB_API const CLSID CLSID_XML4C_DOM;

/** A node of a parsed document. */
class HB_API VOKIDOMNode : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIDOMNode)
 public:
  enum NodeType : unsigned short {
    ELEMENT_NODE = 1,
    ATTRIBUTE_NODE = 2,
    TEXT_NODE = 3,
    CDATA_SECTION_NODE = 4,
    ENTITY_REFERENCE_NODE = 5,
    PROCESSING_INSTRUCTION_NODE = 7,
    COMMENT_NODE = 8,
    DOCUMENT_NODE = 9,
    DOCUMENT_TYPE_NODE = 10,
    OTHER_NODE = 0
  };

  /** The qualified name of an element or attribute; "#text", "#comment", "#cdata-section",
   * "#document" for the others; a processing instruction's target. */
  virtual HRESULT getNodeName(VOKUnicodeString& name) = 0;
  /** The value of an attribute (entity references expanded), the text of a text, comment or
   * CDATA node; empty for the other nodes. */
  virtual HRESULT getNodeValue(VOKUnicodeString& value) = 0;
  virtual HRESULT getNodeType(unsigned short& type) = 0;
  /** The children, in document order (an empty list for a node without any). */
  virtual HRESULT getChildNodes(VOKIDOMNodeList_var& children) = 0;
  /** The attributes of an element; S_FALSE and no map for any other node. */
  virtual HRESULT getAttributes(VOKIDOMNamedNodeMap_var& attributes) = 0;
  /** The first of the children; S_FALSE and no node when there is none. With getNextSibling,
   * the children are walked without a node list. */
  virtual HRESULT getFirstChild(VOKIDOMNode_var& child) = 0;
  /** The node after this one among its parent's children; S_FALSE and no node for the last
   * one, and for an attribute, a document or a node that has no parent. */
  virtual HRESULT getNextSibling(VOKIDOMNode_var& sibling) = 0;
};

class HB_API VOKIDOMAttr : public VOKIDOMNode {
  VOK_DECLARE_META(VOKIDOMAttr)
};

class HB_API VOKIDOMElement : public VOKIDOMNode {
  VOK_DECLARE_META(VOKIDOMElement)
 public:
  /** The attribute `name`; S_FALSE and no node when the element has none of that name. */
  virtual HRESULT getAttributeNode(const VOKUnicodeString& name, VOKIDOMAttr_var& attribute) = 0;
};

class HB_API VOKIDOMDocument : public VOKIDOMNode {
  VOK_DECLARE_META(VOKIDOMDocument)
 public:
  /** The document element; S_FALSE and no element when the document has none. */
  virtual HRESULT getDocumentElement(VOKIDOMElement_var& element) = 0;
};

/** An ordered list of nodes, addressed from 0. */
class HB_API VOKIDOMNodeList : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIDOMNodeList)
 public:
  virtual HRESULT getLength(uint32_t& length) = 0;
  /** Node `index`; S_FALSE and no node when `index` is not below the length. */
  virtual HRESULT item(uint32_t index, VOKIDOMNode_var& node) = 0;
};

/** The attributes of an element, by name or in document order. */
class HB_API VOKIDOMNamedNodeMap : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIDOMNamedNodeMap)
 public:
  virtual HRESULT getLength(uint32_t& length) = 0;
  virtual HRESULT item(uint32_t index, VOKIDOMNode_var& node) = 0;
  /** The attribute whose qualified name is `name`; S_FALSE and no node when it is absent. */
  virtual HRESULT getNamedItem(const VOKUnicodeString& name, VOKIDOMNode_var& node) = 0;
};

/** Gives the content of an external entity. The host's parser loads no external entity, so
 * it never calls one: passing one does not make the parser load anything. */
class HB_API VOKISAXEntityResolver : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKISAXEntityResolver)
 public:
  virtual HRESULT resolveEntity(const VOKUnicodeString& publicId, const VOKUnicodeString& systemId,
                                VOKUnicodeString& content) = 0;
};

/** Receives the parser's messages; without one they are reported through the status only. */
class HB_API VOKISAXErrorHandler : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKISAXErrorHandler)
 public:
  virtual void warning(const VOKUnicodeString& message, int line) = 0;
  virtual void error(const VOKUnicodeString& message, int line) = 0;
  virtual void fatalError(const VOKUnicodeString& message, int line) = 0;
};

class HB_API VOKIDOMDocumentBuilder : public VOKBaseUnknown {
  VOK_DECLARE_META(VOKIDOMDocumentBuilder)
 public:
  /** Parses the file at `path` into `document`. Options come as parallel lists of names and
   * values; the one known option is "VOKDoValidation", whose only accepted value is "false"
   * (E_NOTIMPL for any other: documents are never validated against a grammar). An unknown
   * option or lists of different sizes give E_INVALIDARG. A file that is missing, too large or
   * not well-formed gives E_FAIL and no document. */
  virtual HRESULT parse(const VOKUnicodeString& path, VOKIDOMDocument_var& document,
                        const VOKListValVOKUnicodeString& optionNames, const VOKListValVOKUnicodeString& optionValues,
                        const VOKISAXEntityResolver_var& entityResolver,
                        const VOKISAXErrorHandler_var& errorHandler) = 0;
};

/** Makes a document builder of the parser `implementation` (CLSID_XML4C_DOM, the only one). */
HB_API HRESULT CreateVOKIXMLDOMDocumentBuilder(VOKIDOMDocumentBuilder_var& builder, const CLSID& implementation);

#endif
