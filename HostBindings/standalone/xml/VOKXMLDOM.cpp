// The host's XML DOM parser on libxml2.
//
// A parsed tree is owned by one shared holder; the document and every node,
// list and map made from it hold a share, so the tree lives until the last of
// them is released, whatever the order.
//
// Parsing is locked down: no validation, no DTD loading, no entity
// substitution by the parser, no network, and an external entity loader that
// refuses everything while one of our parses runs. libxml2's own limits on
// entity amplification, depth and text length stay in force (no
// XML_PARSE_HUGE); the file size is bounded; and the entity expansion that
// attribute values need after the parse is bounded per document.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "StandaloneHost.h"
#include "VOKDictionary.h"
#include "VOKIXMLDOM.h"
#include "objects/HostObjectCount.h"
#include "platform/Platform.h"

const IID IID_VOKIDOMNode = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x01}};
const IID IID_VOKIDOMAttr = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x02}};
const IID IID_VOKIDOMElement = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x03}};
const IID IID_VOKIDOMDocument = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x04}};
const IID IID_VOKIDOMNodeList = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x05}};
const IID IID_VOKIDOMNamedNodeMap = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x06}};
const IID IID_VOKIDOMDocumentBuilder = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x07}};
const IID IID_VOKISAXEntityResolver = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x08}};
const IID IID_VOKISAXErrorHandler = {0x6d1a2f40, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x10, 0x09}};
const CLSID CLSID_XML4C_DOM = {0x6d1a2f41, 0x3c11, 0x4b7e, {0x9a, 0x01, 0x51, 0x0c, 0x2e, 0x77, 0x20, 0x01}};

VOK_DEFINE_INTERFACE_META(VOKIDOMNode, VOKBaseUnknown, IID_VOKIDOMNode)
VOK_DEFINE_INTERFACE_META(VOKIDOMAttr, VOKIDOMNode, IID_VOKIDOMAttr)
VOK_DEFINE_INTERFACE_META(VOKIDOMElement, VOKIDOMNode, IID_VOKIDOMElement)
VOK_DEFINE_INTERFACE_META(VOKIDOMDocument, VOKIDOMNode, IID_VOKIDOMDocument)
VOK_DEFINE_INTERFACE_META(VOKIDOMNodeList, VOKBaseUnknown, IID_VOKIDOMNodeList)
VOK_DEFINE_INTERFACE_META(VOKIDOMNamedNodeMap, VOKBaseUnknown, IID_VOKIDOMNamedNodeMap)
VOK_DEFINE_INTERFACE_META(VOKIDOMDocumentBuilder, VOKBaseUnknown, IID_VOKIDOMDocumentBuilder)
VOK_DEFINE_INTERFACE_META(VOKISAXEntityResolver, VOKBaseUnknown, IID_VOKISAXEntityResolver)
VOK_DEFINE_INTERFACE_META(VOKISAXErrorHandler, VOKBaseUnknown, IID_VOKISAXErrorHandler)

// The implementation, in a namespace of its own (meta classes need members with linkage).
namespace standalone_host {
namespace xmldom {

// ---- settings ----

constexpr size_t kDefaultMaxFileSize = size_t(64) << 20;  // far above any part's metadata (10,000 holes: 3 MB)
std::atomic<size_t> g_maxFileSize{kDefaultMaxFileSize};

// Nesting of entity references inside an attribute value; libxml2 allows 40 as well.
constexpr int kMaxEntityDepth = 40;

// ---- the parser's one-time set-up ----

thread_local bool t_refuseExternalLoads = false;
xmlExternalEntityLoader g_previousLoader = nullptr;

// Installed once for the process: while one of our parses runs on this thread,
// nothing is loaded from outside the file, by any URL or system identifier.
// Other users of libxml2 in the process keep the loader they had.
xmlParserInputPtr RefusingEntityLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
  if (t_refuseExternalLoads || !g_previousLoader) return nullptr;
  return g_previousLoader(url, id, context);
}

void SetUpParser() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    g_previousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefusingEntityLoader);
  });
}

// ---- the tree holder ----

struct XmlTree {
  XmlTree(xmlDocPtr d, size_t budget) : doc(d), expansionLeft(budget) { standalone_host::ObjectCreated(); }
  ~XmlTree() {
    xmlFreeDoc(doc);
    standalone_host::ObjectDestroyed();
  }
  XmlTree(const XmlTree&) = delete;
  XmlTree& operator=(const XmlTree&) = delete;

  xmlDocPtr doc;
  // Bytes that entity references may still add to attribute values of this document: the
  // parser checks amplification while parsing, but expanding a value afterwards is ours.
  size_t expansionLeft;
};
typedef std::shared_ptr<XmlTree> TreePtr;

const char* Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
  std::string result;
  if (ns && ns->prefix) {
    result = Text(ns->prefix);
    result += ':';
  }
  result += Text(name);
  return result;
}

// A handle on I that takes over a reference already owned.
template <class I>
struct AdoptingVar : VOKTypedVar<I> {
  typedef I Interface;
  explicit AdoptingVar(I* object) { this->Adopt(object); }
};

// Hands a new object to a handle, which takes over the reference its creation gave. The
// object is one of ours and offers I by its class: a reading makes several per node, and
// asking each for I would cost more than making it.
template <class I>
HRESULT Give(VOKTypedVar<I>& handle, typename AdoptingVar<I>::Interface* object) {
  handle = static_cast<VOKBaseUnknown*>(nullptr);
  if (!object) return E_OUTOFMEMORY;
  handle = AdoptingVar<I>(object);
  return S_OK;
}

// ---- attribute values ----

void AppendUTF8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

class ValueBuilder {
 public:
  ValueBuilder(XmlTree& tree, std::string& out) : _tree(tree), _out(out) {}

  // The text of an attribute's children: text as it stands, entity references expanded.
  bool AppendNodes(const xmlNode* node) {
    for (; node; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        _out += Text(node->content);
      } else if (node->type == XML_ENTITY_REF_NODE) {
        if (!AppendEntity(node->name, 1)) return false;
      }
    }
    return true;
  }

 private:
  // Expands an internal entity from its replacement text, which may hold character and
  // entity references of its own. External entities are never loaded and add nothing.
  bool AppendEntity(const xmlChar* name, int depth) {
    if (depth > kMaxEntityDepth) return false;
    xmlEntityPtr entity = xmlGetDocEntity(_tree.doc, name);
    if (!entity || !entity->content) return true;
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return Add(Text(entity->content), 1);
    if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) return true;
    const char* p = Text(entity->content);
    while (*p) {
      if (*p == '&') {
        const char* end = p + 1;
        while (*end && *end != ';') ++end;
        if (!*end) return Add(p, end - p);
        if (p[1] == '#') {
          unsigned long code = 0;
          bool hex = p[2] == 'x';
          for (const char* d = p + (hex ? 3 : 2); d < end; ++d) {
            int digit = (*d >= '0' && *d <= '9')          ? *d - '0'
                        : (hex && *d >= 'a' && *d <= 'f') ? *d - 'a' + 10
                        : (hex && *d >= 'A' && *d <= 'F') ? *d - 'A' + 10
                                                          : -1;
            if (digit < 0 || code > 0x10FFFF) return false;
            code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
          }
          if (code == 0 || code > 0x10FFFF) return false;
          std::string piece;
          AppendUTF8(piece, code);
          if (!Add(piece.data(), piece.size())) return false;
        } else {
          std::string inner(p + 1, end);
          if (!AppendEntity(reinterpret_cast<const xmlChar*>(inner.c_str()), depth + 1)) return false;
        }
        p = end + 1;
      } else {
        const char* run = p;
        while (*p && *p != '&') ++p;
        if (!Add(run, static_cast<size_t>(p - run))) return false;
      }
    }
    return true;
  }

  // Replacement text joins the value with white space normalised, and is charged to the
  // document's expansion budget.
  bool Add(const char* text, size_t length) {
    if (length > _tree.expansionLeft) return false;
    _tree.expansionLeft -= length;
    size_t at = _out.size();
    _out.append(text, length);
    for (size_t i = at; i < _out.size(); ++i)
      if (_out[i] == '\t' || _out[i] == '\n' || _out[i] == '\r') _out[i] = ' ';
    return true;
  }

  XmlTree& _tree;
  std::string& _out;
};

// ---- the DOM objects ----

// Reading a document makes and drops a handful of small objects per node; a per-thread
// free list of blocks keeps that off the allocator. It holds at most kPoolBlocks blocks.
constexpr size_t kBlockSize = 128;
constexpr int kPoolBlocks = 4096;

struct BlockPool {
  struct Block {
    Block* next;
  };
  Block* free = nullptr;
  int count = 0;
  ~BlockPool() {
    while (free) {
      Block* b = free;
      free = b->next;
      ::operator delete(b);
    }
    count = kPoolBlocks;  // an object released later on this thread goes straight back
  }
};

// Under AddressSanitizer every object gets its own allocation, so that a use after release
// is caught. GCC names the sanitizer with a macro, clang (the fuzz build) with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOK_XMLDOM_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VOK_XMLDOM_UNDER_ASAN)
constexpr bool kPoolEnabled = false;
#else
constexpr bool kPoolEnabled = true;
#endif
thread_local BlockPool t_pool;

template <class T>
struct Pooled {
  static void* operator new(size_t size) {
    static_assert(sizeof(T) <= kBlockSize, "DOM object larger than a pool block");
    if (kPoolEnabled && size <= kBlockSize && t_pool.free) {
      BlockPool::Block* b = t_pool.free;
      t_pool.free = b->next;
      --t_pool.count;
      return b;
    }
    return ::operator new(size < kBlockSize ? kBlockSize : size);
  }
  static void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
      return operator new(size);
    } catch (...) {
      return nullptr;
    }
  }
  static void operator delete(void* p) noexcept {
    if (!p) return;
    if (kPoolEnabled && t_pool.count < kPoolBlocks) {
      BlockPool::Block* b = static_cast<BlockPool::Block*>(p);
      b->next = t_pool.free;
      t_pool.free = b;
      ++t_pool.count;
      return;
    }
    ::operator delete(p);
  }
  static void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
};

VOKIDOMNode* MakeNode(const TreePtr& tree, xmlNodePtr node);

// The children of a node, walked in place: in-order access (what every reader does) costs
// one step per item.
class VOKXMLDOMNodeList final : public VOKIDOMNodeList, public Pooled<VOKXMLDOMNodeList> {
  VOK_DECLARE_META(VOKXMLDOMNodeList)
 public:
  using Pooled<VOKXMLDOMNodeList>::operator new;
  using Pooled<VOKXMLDOMNodeList>::operator delete;
  VOKXMLDOMNodeList(TreePtr tree, xmlNodePtr first) : _tree(std::move(tree)), _first(first), _cursor(first) {
    for (xmlNodePtr n = first; n; n = n->next) ++_length;
  }
  HRESULT getLength(uint32_t& length) override {
    length = _length;
    return S_OK;
  }
  HRESULT item(uint32_t index, VOKIDOMNode_var& node) override {
    node = static_cast<VOKBaseUnknown*>(nullptr);
    if (index >= _length) return S_FALSE;
    if (index < _cursorIndex) {
      _cursor = _first;
      _cursorIndex = 0;
    }
    while (_cursorIndex < index) {
      _cursor = _cursor->next;
      ++_cursorIndex;
    }
    return Give(node, MakeNode(_tree, _cursor));
  }

 private:
  TreePtr _tree;
  xmlNodePtr _first;
  xmlNodePtr _cursor;
  uint32_t _cursorIndex = 0;
  uint32_t _length = 0;
};

class VOKXMLDOMNamedNodeMap final : public VOKIDOMNamedNodeMap, public Pooled<VOKXMLDOMNamedNodeMap> {
  VOK_DECLARE_META(VOKXMLDOMNamedNodeMap)
 public:
  using Pooled<VOKXMLDOMNamedNodeMap>::operator new;
  using Pooled<VOKXMLDOMNamedNodeMap>::operator delete;
  VOKXMLDOMNamedNodeMap(TreePtr tree, xmlNodePtr element) : _tree(std::move(tree)), _element(element) {}
  HRESULT getLength(uint32_t& length) override {
    length = 0;
    for (xmlAttrPtr a = _element->properties; a; a = a->next) ++length;
    return S_OK;
  }
  HRESULT item(uint32_t index, VOKIDOMNode_var& node) override {
    node = static_cast<VOKBaseUnknown*>(nullptr);
    xmlAttrPtr a = _element->properties;
    for (uint32_t i = 0; a && i < index; ++i) a = a->next;
    if (!a) return S_FALSE;
    return Give(node, MakeNode(_tree, reinterpret_cast<xmlNodePtr>(a)));
  }
  HRESULT getNamedItem(const VOKUnicodeString& name, VOKIDOMNode_var& node) override {
    node = static_cast<VOKBaseUnknown*>(nullptr);
    xmlAttrPtr found = Find(_element, name.ConvertToChar());
    if (!found) return S_FALSE;
    return Give(node, MakeNode(_tree, reinterpret_cast<xmlNodePtr>(found)));
  }

  static xmlAttrPtr Find(xmlNodePtr element, const char* name) {
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
      if (a->ns && a->ns->prefix) {
        if (QualifiedName(a->ns, a->name) == name) return a;
      } else if (std::strcmp(Text(a->name), name) == 0) {
        return a;
      }
    }
    return nullptr;
  }

 private:
  TreePtr _tree;
  xmlNodePtr _element;
};

// What every node kind shares, over the interface I that the kind offers.
template <class I>
class VOKXMLDOMNodeBase : public I {
 public:
  VOKXMLDOMNodeBase(TreePtr tree, xmlNodePtr node) : _tree(std::move(tree)), _node(node) {}

  HRESULT getNodeName(VOKUnicodeString& name) override {
    switch (_node->type) {
      case XML_ELEMENT_NODE:
      case XML_ATTRIBUTE_NODE:
        if (_node->ns && _node->ns->prefix)
          name = QualifiedName(_node->ns, _node->name).c_str();
        else
          name = Text(_node->name);
        break;
      case XML_TEXT_NODE:
        name = "#text";
        break;
      case XML_CDATA_SECTION_NODE:
        name = "#cdata-section";
        break;
      case XML_COMMENT_NODE:
        name = "#comment";
        break;
      case XML_DOCUMENT_NODE:
        name = "#document";
        break;
      default:
        name = Text(_node->name);
        break;
    }
    return S_OK;
  }

  HRESULT getNodeValue(VOKUnicodeString& value) override {
    value = "";
    switch (_node->type) {
      case XML_ATTRIBUTE_NODE: {
        // The common value: one piece of text, nothing to expand.
        xmlNodePtr only = _node->children;
        if (!only) return S_OK;
        if (!only->next && only->type == XML_TEXT_NODE) {
          value = Text(only->content);
          return S_OK;
        }
        std::string text;
        ValueBuilder builder(*_tree, text);
        if (!builder.AppendNodes(_node->children)) return E_FAIL;  // over the expansion budget
        value.BuildFromUTF8(text.data(), text.size());
        return S_OK;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        value = Text(_node->content);
        return S_OK;
      default:
        return S_OK;
    }
  }

  HRESULT getNodeType(unsigned short& type) override {
    switch (_node->type) {
      case XML_ELEMENT_NODE:
        type = VOKIDOMNode::ELEMENT_NODE;
        break;
      case XML_ATTRIBUTE_NODE:
        type = VOKIDOMNode::ATTRIBUTE_NODE;
        break;
      case XML_TEXT_NODE:
        type = VOKIDOMNode::TEXT_NODE;
        break;
      case XML_CDATA_SECTION_NODE:
        type = VOKIDOMNode::CDATA_SECTION_NODE;
        break;
      case XML_ENTITY_REF_NODE:
        type = VOKIDOMNode::ENTITY_REFERENCE_NODE;
        break;
      case XML_PI_NODE:
        type = VOKIDOMNode::PROCESSING_INSTRUCTION_NODE;
        break;
      case XML_COMMENT_NODE:
        type = VOKIDOMNode::COMMENT_NODE;
        break;
      case XML_DOCUMENT_NODE:
        type = VOKIDOMNode::DOCUMENT_NODE;
        break;
      case XML_DTD_NODE:
        type = VOKIDOMNode::DOCUMENT_TYPE_NODE;
        break;
      default:
        type = VOKIDOMNode::OTHER_NODE;
        break;
    }
    return S_OK;
  }

  HRESULT getChildNodes(VOKIDOMNodeList_var& children) override {
    children = static_cast<VOKBaseUnknown*>(nullptr);
    return Give(children, new (std::nothrow) VOKXMLDOMNodeList(_tree, FirstChild()));
  }

  HRESULT getFirstChild(VOKIDOMNode_var& child) override {
    child = static_cast<VOKBaseUnknown*>(nullptr);
    xmlNodePtr first = FirstChild();
    if (!first) return S_FALSE;
    return Give(child, MakeNode(_tree, first));
  }

  HRESULT getNextSibling(VOKIDOMNode_var& sibling) override {
    sibling = static_cast<VOKBaseUnknown*>(nullptr);
    // An attribute's next is the element's next attribute, which is no sibling in the DOM.
    if (_node->type == XML_ATTRIBUTE_NODE || _node->type == XML_DOCUMENT_NODE || !_node->next) return S_FALSE;
    return Give(sibling, MakeNode(_tree, _node->next));
  }

  HRESULT getAttributes(VOKIDOMNamedNodeMap_var& attributes) override {
    attributes = static_cast<VOKBaseUnknown*>(nullptr);
    if (_node->type != XML_ELEMENT_NODE) return S_FALSE;
    return Give(attributes, new (std::nothrow) VOKXMLDOMNamedNodeMap(_tree, _node));
  }

 protected:
  // An entity reference's children pointer leads to the entity declaration, not to
  // children of its own: only these kinds have children to walk.
  xmlNodePtr FirstChild() const {
    if (_node->type == XML_ELEMENT_NODE || _node->type == XML_DOCUMENT_NODE || _node->type == XML_ATTRIBUTE_NODE)
      return _node->children;
    return nullptr;
  }

  TreePtr _tree;
  xmlNodePtr _node;
};

class VOKXMLDOMNode final : public VOKXMLDOMNodeBase<VOKIDOMNode>, public Pooled<VOKXMLDOMNode> {
  VOK_DECLARE_META(VOKXMLDOMNode)
 public:
  using Pooled<VOKXMLDOMNode>::operator new;
  using Pooled<VOKXMLDOMNode>::operator delete;
  using VOKXMLDOMNodeBase::VOKXMLDOMNodeBase;
};

class VOKXMLDOMAttr final : public VOKXMLDOMNodeBase<VOKIDOMAttr>, public Pooled<VOKXMLDOMAttr> {
  VOK_DECLARE_META(VOKXMLDOMAttr)
 public:
  using Pooled<VOKXMLDOMAttr>::operator new;
  using Pooled<VOKXMLDOMAttr>::operator delete;
  using VOKXMLDOMNodeBase::VOKXMLDOMNodeBase;
};

class VOKXMLDOMElement final : public VOKXMLDOMNodeBase<VOKIDOMElement>, public Pooled<VOKXMLDOMElement> {
  VOK_DECLARE_META(VOKXMLDOMElement)
 public:
  using Pooled<VOKXMLDOMElement>::operator new;
  using Pooled<VOKXMLDOMElement>::operator delete;
  using VOKXMLDOMNodeBase::VOKXMLDOMNodeBase;
  HRESULT getAttributeNode(const VOKUnicodeString& name, VOKIDOMAttr_var& attribute) override {
    attribute = static_cast<VOKBaseUnknown*>(nullptr);
    xmlAttrPtr found = VOKXMLDOMNamedNodeMap::Find(_node, name.ConvertToChar());
    if (!found) return S_FALSE;
    return Give(attribute, new (std::nothrow) VOKXMLDOMAttr(_tree, reinterpret_cast<xmlNodePtr>(found)));
  }
};

class VOKXMLDOMDocument final : public VOKXMLDOMNodeBase<VOKIDOMDocument>, public Pooled<VOKXMLDOMDocument> {
  VOK_DECLARE_META(VOKXMLDOMDocument)
 public:
  using Pooled<VOKXMLDOMDocument>::operator new;
  using Pooled<VOKXMLDOMDocument>::operator delete;
  explicit VOKXMLDOMDocument(TreePtr tree) : VOKXMLDOMNodeBase(tree, reinterpret_cast<xmlNodePtr>(tree->doc)) {}
  HRESULT getDocumentElement(VOKIDOMElement_var& element) override {
    element = static_cast<VOKBaseUnknown*>(nullptr);
    xmlNodePtr root = xmlDocGetRootElement(_tree->doc);
    if (!root) return S_FALSE;
    return Give(element, new (std::nothrow) VOKXMLDOMElement(_tree, root));
  }
};

VOKIDOMNode* MakeNode(const TreePtr& tree, xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
      return new (std::nothrow) VOKXMLDOMElement(tree, node);
    case XML_ATTRIBUTE_NODE:
      return new (std::nothrow) VOKXMLDOMAttr(tree, node);
    default:
      return new (std::nothrow) VOKXMLDOMNode(tree, node);
  }
}

// ---- parsing ----

class FileReader {
 public:
  explicit FileReader(size_t limit) : _limit(limit) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Only a regular file of at most the limit: never a pipe or a device that reads forever.
  bool Open(const char* path) { return _file.Open(path) && _file.Size() <= _limit; }
  size_t Size() const { return _read; }

  static int Read(void* context, char* buffer, int length) {
    FileReader* self = static_cast<FileReader*>(context);
    if (length < 0) return -1;
    const long long n = self->_file.Read(buffer, static_cast<size_t>(length));
    if (n < 0) return -1;
    self->_read += static_cast<size_t>(n);
    // The file may grow while it is read: the limit holds for what is read.
    if (self->_read > self->_limit) return -1;
    return static_cast<int>(n);
  }

 private:
  standalone_host::platform::RegularFile _file;
  size_t _limit;
  size_t _read = 0;
};

struct ParseState {
  VOKISAXErrorHandler* handler = nullptr;
};

// Messages go to the caller's handler, if any; never to standard error.
void ForwardError(void* userData, xmlErrorPtr error) {
  xmlParserCtxtPtr context = static_cast<xmlParserCtxtPtr>(userData);
  ParseState* state = context ? static_cast<ParseState*>(context->_private) : nullptr;
  if (!state || !state->handler || !error) return;
  std::string message = error->message ? error->message : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  VOKUnicodeString text;
  text.BuildFromUTF8(message.data(), message.size());
  switch (error->level) {
    case XML_ERR_WARNING:
      state->handler->warning(text, error->line);
      break;
    case XML_ERR_ERROR:
      state->handler->error(text, error->line);
      break;
    default:
      state->handler->fatalError(text, error->line);
      break;
  }
}

struct RefuseLoadsScope {
  RefuseLoadsScope() : _previous(t_refuseExternalLoads) { t_refuseExternalLoads = true; }
  ~RefuseLoadsScope() { t_refuseExternalLoads = _previous; }
  bool _previous;
};

struct ContextDeleter {
  void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};

class VOKXMLDOMBuilder final : public VOKIDOMDocumentBuilder {
  VOK_DECLARE_META(VOKXMLDOMBuilder)
 public:
  HRESULT parse(const VOKUnicodeString& path, VOKIDOMDocument_var& document,
                const VOKListValVOKUnicodeString& optionNames, const VOKListValVOKUnicodeString& optionValues,
                const VOKISAXEntityResolver_var&, const VOKISAXErrorHandler_var& errorHandler) override {
    document = static_cast<VOKBaseUnknown*>(nullptr);
    if (optionNames.Size() != optionValues.Size()) return E_INVALIDARG;
    for (int i = 1; i <= optionNames.Size(); ++i) {
      if (optionNames[i] != "VOKDoValidation") return E_INVALIDARG;
      if (optionValues[i] != "false") return E_NOTIMPL;
    }
    try {
      return Parse(path, document, errorHandler.Get());
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  static HRESULT Parse(const VOKUnicodeString& path, VOKIDOMDocument_var& document, VOKISAXErrorHandler* handler) {
    SetUpParser();
    size_t limit = g_maxFileSize.load();
    FileReader reader(limit);
    if (path.IsEmpty() || !reader.Open(path.ConvertToChar())) return E_FAIL;

    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context) return E_OUTOFMEMORY;
    ParseState state;
    state.handler = handler;
    context->_private = &state;
    if (context->sax) context->sax->serror = ForwardError;

    // Never NOENT, DTDLOAD, DTDATTR, DTDVALID, HUGE or XINCLUDE.
    // White space between elements is layout, not content: it is not kept.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT | XML_PARSE_NOBLANKS;
    xmlDocPtr doc;
    {
      RefuseLoadsScope refuse;
      doc = xmlCtxtReadIO(context.get(), FileReader::Read, nullptr, &reader, path.ConvertToChar(), nullptr, options);
    }
    if (!doc) return E_FAIL;
    if (!context->wellFormed) {
      xmlFreeDoc(doc);
      return E_FAIL;
    }
    TreePtr tree;
    try {
      tree = std::make_shared<XmlTree>(doc, limit);
    } catch (...) {
      xmlFreeDoc(doc);
      return E_OUTOFMEMORY;
    }
    return Give(document, new (std::nothrow) VOKXMLDOMDocument(tree));
  }
};

VOK_DEFINE_CLASS_META(VOKXMLDOMNodeList, VOKIDOMNodeList, VOKTypeComponent, "VOKNull", "XMLParser")
VOK_DEFINE_CLASS_META(VOKXMLDOMNamedNodeMap, VOKIDOMNamedNodeMap, VOKTypeComponent, "VOKNull", "XMLParser")
VOK_DEFINE_CLASS_META(VOKXMLDOMNode, VOKIDOMNode, VOKTypeComponent, "VOKNull", "XMLParser")
VOK_DEFINE_CLASS_META(VOKXMLDOMAttr, VOKIDOMAttr, VOKTypeComponent, "VOKNull", "XMLParser")
VOK_DEFINE_CLASS_META(VOKXMLDOMElement, VOKIDOMElement, VOKTypeComponent, "VOKNull", "XMLParser")
VOK_DEFINE_CLASS_META(VOKXMLDOMDocument, VOKIDOMDocument, VOKTypeComponent, "VOKNull", "XMLParser")
VOK_DEFINE_CLASS_META(VOKXMLDOMBuilder, VOKIDOMDocumentBuilder, VOKTypeComponent, "VOKNull", "XMLParser")

}  // namespace xmldom
}  // namespace standalone_host

using namespace standalone_host::xmldom;

namespace {
// The interfaces can be asked for by name.
VOKFillDictionary s_nodeEntry(IID_VOKIDOMNode, CLSID_VOKMetaClass, VOKIDOMNode::MetaObject());
VOKFillDictionary s_attrEntry(IID_VOKIDOMAttr, CLSID_VOKMetaClass, VOKIDOMAttr::MetaObject());
VOKFillDictionary s_elementEntry(IID_VOKIDOMElement, CLSID_VOKMetaClass, VOKIDOMElement::MetaObject());
VOKFillDictionary s_documentEntry(IID_VOKIDOMDocument, CLSID_VOKMetaClass, VOKIDOMDocument::MetaObject());
VOKFillDictionary s_listEntry(IID_VOKIDOMNodeList, CLSID_VOKMetaClass, VOKIDOMNodeList::MetaObject());
VOKFillDictionary s_mapEntry(IID_VOKIDOMNamedNodeMap, CLSID_VOKMetaClass, VOKIDOMNamedNodeMap::MetaObject());
VOKFillDictionary s_builderEntry(IID_VOKIDOMDocumentBuilder, CLSID_VOKMetaClass, VOKIDOMDocumentBuilder::MetaObject());
}  // namespace

HRESULT CreateVOKIXMLDOMDocumentBuilder(VOKIDOMDocumentBuilder_var& builder, const CLSID& implementation) {
  builder = static_cast<VOKBaseUnknown*>(nullptr);
  if (implementation != CLSID_XML4C_DOM) return E_FAIL;
  return Give(builder, new (std::nothrow) VOKXMLDOMBuilder());
}

namespace VOKStandalone {
void SetXMLMaxFileSize(size_t bytes) { g_maxFileSize.store(bytes ? bytes : kDefaultMaxFileSize); }
size_t XMLMaxFileSize() { return g_maxFileSize.load(); }
}  // namespace VOKStandalone
