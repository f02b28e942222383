// The xml layer: parsing with the shared safe defaults, the node API and XPath 1.0 over libxml2.
// Parsed trees are read-only afterwards, which is what lets copies of one document serve several threads.
#include "platform/xml/XmlDocument.h"

#include "platform/xml/detail/ErrorSink.h"
#include "platform/xml/detail/XmlTree.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <new>
#include <utility>

namespace nvs::platform::xml {

using namespace detail;

struct XmlDocument::Impl {
  XmlDocPtr doc;
  std::deque<NodeInfo> infos; // stable addresses: nodes point at their entries
  // Schema validation writes into the tree (it registers xs:ID attributes in the document's ID table,
  // which XPath's id() reads), so it runs alone; XPath queries run together.
  std::shared_mutex treeMutex;

  // Most nodes only need the whitespace marks, so they share one of four constant entries; a node gets an
  // entry of its own only when it also needs an attribute order.
  static const NodeInfo* sharedMarks() {
    static const NodeInfo marks[4] = {
        {false, false, {}}, {true, false, {}}, {false, true, {}}, {true, true, {}}};
    return marks;
  }
  static bool isShared(const void* aInfo) {
    const NodeInfo* marks = sharedMarks();
    return aInfo >= static_cast<const void*>(marks) && aInfo < static_cast<const void*>(marks + 4);
  }

  void mark(xmlNode* aNode, bool aAfter, bool aAtStart) {
    auto* info = static_cast<NodeInfo*>(aNode->_private);
    if (info != nullptr && !isShared(info)) {
      info->whitespaceAfter |= aAfter;
      info->whitespaceAtStart |= aAtStart;
      return;
    }
    bool after = aAfter || (info && info->whitespaceAfter);
    bool atStart = aAtStart || (info && info->whitespaceAtStart);
    aNode->_private = const_cast<NodeInfo*>(&sharedMarks()[(after ? 1 : 0) | (atStart ? 2 : 0)]);
  }

  // A whitespace-only run dropped at the current end of aParent's children.
  void markDropped(xmlNode* aParent) {
    if (aParent->last)
      mark(aParent->last, true, false);
    else if (aParent->type == XML_ELEMENT_NODE)
      mark(aParent, false, true);
  }

  NodeInfo& ownInfo(xmlNode* aNode) {
    auto* info = static_cast<NodeInfo*>(aNode->_private);
    if (info != nullptr && !isShared(info))
      return *info;
    NodeInfo& owned = infos.emplace_back();
    if (info) {
      owned.whitespaceAfter = info->whitespaceAfter;
      owned.whitespaceAtStart = info->whitespaceAtStart;
    }
    aNode->_private = &owned;
    return owned;
  }
};

namespace {

constexpr const char* kDoctypeRefused = "DTD is prohibited.";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isXmlBlank(char aChar) {
  return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\r';
}

bool isBlankText(const xmlChar* aText) {
  for (const xmlChar* p = aText; p && *p; ++p)
    if (!isXmlBlank(static_cast<char>(*p)))
      return false;
  return true;
}

// --- loading ---------------------------------------------------------------------------------------------

xmlExternalEntityLoader gDefaultLoader = nullptr;  // set once, by initialise
xmlExternalEntityLoader gPreviousLoader = nullptr; // what was installed before the guard

bool isRemoteUrl(std::string_view aUrl) {
  auto startsWithNoCase = [&](std::string_view aPrefix) {
    if (aUrl.size() < aPrefix.size())
      return false;
    for (std::size_t i = 0; i < aPrefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(aUrl[i])) != aPrefix[i])
        return false;
    return true;
  };
  if (startsWithNoCase("file:"))
    return false;
  return startsWithNoCase("http:") || startsWithNoCase("https:") || startsWithNoCase("ftp:") ||
         aUrl.find("://") != std::string_view::npos;
}

// Documents never reach this (no DTD, no external entity); schemas do, for their includes and imports.
// Only local files are handed on to libxml2's own loader.
xmlParserInputPtr guardedLoader(const char* aUrl, const char* aId, xmlParserCtxtPtr aCtxt) {
  ErrorCapture* capture = ErrorCapture::current();
  try {
    if (aUrl != nullptr && isRemoteUrl(aUrl)) {
      if (capture)
        capture->add(ErrorRecord{XML_ERR_FATAL, XML_FROM_IO, XML_IO_NETWORK_ATTEMPT, 0, 0,
                                 std::string("Network access refused: ") + aUrl});
      return nullptr;
    }
    if (capture)
      capture->noteLoaded(aUrl);
  } catch (...) { // a C callback: refuse the load rather than unwind through libxml2
    return nullptr;
  }
  return gDefaultLoader(aUrl, aId, aCtxt);
}

// What the parser's callbacks reach through xmlParserCtxt::_private.
struct ParseState {
  XmlDocument::Impl* impl = nullptr;
  bool doctypeRefused = false;
};

// The parser calls this for any DOCTYPE, before it reads a declaration or loads an external subset.
void XMLCALL refuseDoctype(void* aCtx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(aCtx);
  static_cast<ParseState*>(ctxt->_private)->doctypeRefused = true;
  if (ErrorCapture* capture = ErrorCapture::current())
    capture->add(ErrorRecord{XML_ERR_FATAL, XML_FROM_PARSER, XML_ERR_USER_STOP,
                             ctxt->input ? ctxt->input->line : 0, 0, kDoctypeRefused});
  xmlStopParser(ctxt);
}

// Whitespace-only runs the parser recognises between elements arrive here instead of becoming text
// nodes; the runs it keeps (mixed content, empty elements) are removed after the parse.
void XMLCALL dropBlanks(void* aCtx, const xmlChar*, int) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(aCtx);
  if (ctxt->node != nullptr)
    static_cast<ParseState*>(ctxt->_private)->impl->markDropped(ctxt->node);
}

std::string sourceLine(std::string_view aText, int aLine) {
  if (aLine <= 0)
    return {};
  std::size_t start = 0;
  for (int line = 1; line < aLine; ++line) {
    start = aText.find('\n', start);
    if (start == std::string_view::npos)
      return {};
    ++start;
  }
  std::size_t end = aText.find('\n', start);
  std::string line(aText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

// xml:space on an element: 1 preserve, 0 default, -1 not given.
int spaceAttribute(const xmlNode* aElement) {
  for (const xmlAttr* attr = aElement->properties; attr; attr = attr->next)
    if (attr->ns && xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE) &&
        xmlStrEqual(attr->name, xmlChars("space"))) {
      const xmlChar* value = attr->children ? attr->children->content : nullptr;
      if (xmlStrEqual(value, xmlChars("preserve")))
        return 1;
      if (xmlStrEqual(value, xmlChars("default")))
        return 0;
    }
  return -1;
}

// Removes whitespace-only text outside xml:space="preserve" and remembers where it was.
void stripWhitespace(XmlDocument::Impl& aImpl, xmlNode* aParent, bool aPreserve) {
  xmlNode* child = aParent->children;
  while (child) {
    xmlNode* next = child->next;
    if (child->type == XML_TEXT_NODE && !aPreserve && isBlankText(child->content)) {
      if (child->prev)
        aImpl.mark(child->prev, true, false);
      else if (aParent->type == XML_ELEMENT_NODE)
        aImpl.mark(aParent, false, true);
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      int space = spaceAttribute(child);
      stripWhitespace(aImpl, child, space < 0 ? aPreserve : space == 1);
    }
    child = next;
  }
}

// Without entity substitution the parser keeps each '&' of a namespace declaration as the five characters
// "&#38;", a form it means to read again but never does: every other reference (predefined, decimal,
// hexadecimal) it has already replaced, and an '&' reaches the stored text in no other way. Decoded once
// here, every reader of the tree (ours, XPath, schema validation) sees the URI the source declared.
void decodeNamespaceUri(xmlNs* aNs) {
  static constexpr std::string_view kStoredAmpersand = "&#38;";
  if (aNs->href == nullptr || xmlStrchr(aNs->href, '&') == nullptr)
    return;
  std::string uri(chars(aNs->href));
  std::size_t write = 0;
  for (std::size_t read = 0; read < uri.size();) {
    if (std::string_view(uri).substr(read).starts_with(kStoredAmpersand)) {
      uri[write++] = '&';
      read += kStoredAmpersand.size();
    } else {
      uri[write++] = uri[read++];
    }
  }
  uri.resize(write);
  xmlChar* decoded = xmlStrdup(xmlChars(uri.c_str()));
  if (decoded == nullptr)
    throw std::bad_alloc();
  xmlFree(const_cast<xmlChar*>(aNs->href));
  aNs->href = decoded;
}

void decodeNamespaceUris(xmlNode* aParent) {
  for (xmlNode* child = aParent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) {
      for (xmlNs* ns = child->nsDef; ns; ns = ns->next)
        decodeNamespaceUri(ns);
      decodeNamespaceUris(child);
    }
}

// The parser refuses a namespace URI it cannot parse, but it parses the stored form, where each '&' brought
// a '#' along: two of them, or one in a fragment, make a sound URI look broken. When that is the only
// namespace error, the same test is made again on the URIs themselves.
bool onlyNamespaceUrisRefused(const ErrorCapture& aCapture) {
  const std::vector<ErrorRecord> errors = aCapture.errors();
  return !errors.empty() && std::all_of(errors.begin(), errors.end(), [](const ErrorRecord& aError) {
    return aError.domain == XML_FROM_NAMESPACE && aError.code == XML_WAR_NS_URI;
  });
}

bool namespaceUrisParse(const xmlNode* aParent) {
  for (const xmlNode* child = aParent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) {
      for (const xmlNs* ns = child->nsDef; ns; ns = ns->next)
        if (ns->href && *ns->href && !UriPtr(xmlParseURI(chars(ns->href))))
          return false;
      if (!namespaceUrisParse(child))
        return false;
    }
  return true;
}

void collectElements(xmlNode* aParent, std::vector<xmlNode*>& aElements, bool& aMixedAttributes) {
  for (xmlNode* child = aParent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) {
      aElements.push_back(child);
      if (child->nsDef && child->properties)
        aMixedAttributes = true;
      collectElements(child, aElements, aMixedAttributes);
    }
}

// Reads the order of namespace declarations and attributes from each start tag of the (well-formed,
// DOCTYPE-free) source. Start tags appear in the source in the same order as elements in a pre-order walk.
bool hasMixedAttributes(const xmlNode* aParent) {
  for (const xmlNode* child = aParent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && ((child->nsDef && child->properties) || hasMixedAttributes(child)))
      return true;
  return false;
}

void recordAttributeOrder(XmlDocument::Impl& aImpl, std::string_view aText) {
  if (!hasMixedAttributes(reinterpret_cast<xmlNode*>(aImpl.doc.get())))
    return;
  std::vector<xmlNode*> elements;
  bool mixed = false;
  collectElements(reinterpret_cast<xmlNode*>(aImpl.doc.get()), elements, mixed);
  auto skipPast = [&](std::size_t aFrom, std::string_view aEnd) {
    std::size_t found = aText.find(aEnd, aFrom);
    return found == std::string_view::npos ? aText.size() : found + aEnd.size();
  };
  auto isNameEnd = [](char c) { return isXmlBlank(c) || c == '/' || c == '>' || c == '='; };
  std::size_t index = 0;
  std::size_t i = 0;
  while ((i = aText.find('<', i)) != std::string_view::npos && index < elements.size()) {
    std::string_view rest = aText.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipPast(i + 4, "-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
      continue;
    }
    if (rest.starts_with("<?")) {
      i = skipPast(i + 2, "?>");
      continue;
    }
    if (rest.starts_with("</") || rest.starts_with("<!")) {
      i = skipPast(i + 2, ">");
      continue;
    }
    ++i;
    while (i < aText.size() && !isNameEnd(aText[i]))
      ++i;
    std::string order;
    for (;;) {
      while (i < aText.size() && isXmlBlank(aText[i]))
        ++i;
      if (i >= aText.size() || aText[i] == '/' || aText[i] == '>')
        break;
      std::size_t nameStart = i;
      while (i < aText.size() && !isNameEnd(aText[i]))
        ++i;
      std::string_view name = aText.substr(nameStart, i - nameStart);
      order += (name == "xmlns" || name.starts_with("xmlns:")) ? 'n' : 'a';
      i = aText.find_first_of("\"'", i);
      if (i == std::string_view::npos)
        return;
      i = skipPast(i + 1, std::string_view(&aText[i], 1));
    }
    xmlNode* element = elements[index++];
    if (element->nsDef && element->properties)
      aImpl.ownInfo(element).attributeOrder = std::move(order);
  }
}

std::string trimXmlBlanks(std::string aText) {
  std::size_t first = 0;
  while (first < aText.size() && isXmlBlank(aText[first]))
    ++first;
  std::size_t last = aText.size();
  while (last > first && isXmlBlank(aText[last - 1]))
    --last;
  return aText.substr(first, last - first);
}

void appendText(const xmlNode* aNode, std::string& aOut) {
  for (const xmlNode* child = aNode->children; child; child = child->next) {
    switch (child->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      if (child->content)
        aOut += chars(child->content);
      break;
    case XML_ELEMENT_NODE:
    case XML_ENTITY_REF_NODE:
      appendText(child, aOut);
      break;
    default:
      break;
    }
  }
}

bool underPreserve(const xmlNode* aNode) {
  for (const xmlNode* node = aNode; node; node = node->parent)
    if (node->type == XML_ELEMENT_NODE) {
      int space = spaceAttribute(node);
      if (space >= 0)
        return space == 1;
    }
  return false;
}

} // namespace

// --- set-up ------------------------------------------------------------------------------------------------

void initializeXml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // libxml2's own loader behind the guard, not whatever is installed now (a host's, or in a process that
    // outlived an earlier copy of this layer, something that may be gone); that one is put back on unload.
    gDefaultLoader = xmlNoNetExternalEntityLoader;
    gPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(guardedLoader);
  });
}

namespace {

// Puts back what the guard replaced when this copy of the layer goes (the server unloaded, or the process
// ending): libxml2 outlives it while another module holds it, and must not call into code that is gone.
struct LoaderRestore {
  ~LoaderRestore() {
    if (gDefaultLoader && xmlGetExternalEntityLoader() == guardedLoader)
      xmlSetExternalEntityLoader(gPreviousLoader);
  }
} gLoaderRestore;

} // namespace

// --- XmlDocument -------------------------------------------------------------------------------------------

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}

XmlDocument::~XmlDocument() {
  if (impl_->doc)
    impl_->doc->_private = nullptr;
}

XmlDocumentPtr XmlDocument::parse(std::string_view aUtf8, Whitespace aWhitespace, TextStorage aStorage) {
  initializeXml();
  if (aUtf8.starts_with(kUtf8Bom))
    aUtf8.remove_prefix(kUtf8Bom.size());
  if (aUtf8.size() > static_cast<std::size_t>(INT_MAX))
    throw XmlError(XmlErrorKind::Parse, "Document too large");

  if (aUtf8.empty()) // the memory parser context refuses an empty buffer; this is libxml2's own reason
    throw XmlError(XmlErrorKind::Parse, "Document is empty", "", 1);
  ErrorCapture capture;
  XmlDocumentPtr result(new XmlDocument());
  ParseState state{result->impl_.get(), false};
  ParserCtxtPtr ctxt(xmlCreateMemoryParserCtxt(aUtf8.data(), static_cast<int>(aUtf8.size())));
  if (!ctxt)
    throw std::bad_alloc();
  // DTDs never reach the tree, so the limits that guard against entity expansion have nothing to guard;
  // HUGE lifts the 10 MB text-node limit, which large Base64 payloads in replies exceed. With the
  // declaration ignored the parser keeps the encoding it detects: UTF-8 for any text that starts as XML
  // (the byte-order mark is gone).
  int options = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;
  if (aWhitespace == Whitespace::Strip)
    options |= XML_PARSE_NOBLANKS;
  if (aStorage == TextStorage::Compact)
    options |= XML_PARSE_COMPACT;
  xmlCtxtUseOptions(ctxt.get(), options);
  ctxt->_private = &state;
  ctxt->sax->internalSubset = refuseDoctype;
  if (aWhitespace == Whitespace::Strip)
    ctxt->sax->ignorableWhitespace = dropBlanks;

  xmlParseDocument(ctxt.get());
  XmlDocPtr doc(std::exchange(ctxt->myDoc, nullptr));
  capture.rethrowPending();
  if (doc)
    decodeNamespaceUris(reinterpret_cast<xmlNode*>(doc.get()));
  const bool namespacesWellFormed =
      ctxt->nsWellFormed ||
      (doc && onlyNamespaceUrisRefused(capture) && namespaceUrisParse(reinterpret_cast<xmlNode*>(doc.get())));
  if (!doc || state.doctypeRefused || !ctxt->wellFormed || !namespacesWellFormed) {
    std::vector<ErrorRecord> errors = capture.errors();
    int line = errors.empty() ? 0 : errors.front().line;
    throw XmlError(XmlErrorKind::Parse, capture.firstError("Document is not well formed"),
                   sourceLine(aUtf8, line), line);
  }

  result->impl_->doc = std::move(doc);
  xmlDoc* raw = result->impl_->doc.get();
  raw->_private = result.get();
  result->hadDeclaration_ = aUtf8.starts_with("<?xml") && aUtf8.size() > 5 && isXmlBlank(aUtf8[5]);
  if (aWhitespace == Whitespace::Strip)
    stripWhitespace(*result->impl_, reinterpret_cast<xmlNode*>(raw), false);
  recordAttributeOrder(*result->impl_, aUtf8);
  // Document-order indices make sorting XPath results cheap; written once, before any sharing.
  xmlXPathOrderDocElems(raw);
  return result;
}

bool XmlDocument::isWellFormed(std::string_view aUtf8) noexcept {
  try {
    parse(aUtf8, Whitespace::Keep);
    return true;
  } catch (...) { // the answer is the verdict, whatever the cause
    return false;
  }
}

XmlNode XmlDocument::documentNode() {
  return XmlNode(shared_from_this(), reinterpret_cast<xmlNode*>(impl_->doc.get()));
}

XmlNode XmlDocument::documentElement() {
  xmlNode* root = xmlDocGetRootElement(impl_->doc.get());
  return root ? XmlNode(shared_from_this(), root) : XmlNode();
}

_xmlDoc* XmlDocument::raw() const {
  return impl_->doc.get();
}

std::string XmlDocument::xml() const {
  return serialiseDocument(impl_->doc.get(), hadDeclaration_);
}

// --- raw access --------------------------------------------------------------------------------------------

namespace detail {

const NodeInfo* nodeInfo(const xmlNode* aNode) {
  if (aNode == nullptr || aNode->doc == nullptr || aNode->doc->_private == nullptr)
    return nullptr; // not a tree of ours: _private may mean something else there
  return static_cast<const NodeInfo*>(aNode->_private);
}

xmlDoc* rawDocument(const XmlDocument& aDocument) {
  return aDocument.raw();
}

std::shared_mutex& treeMutex(const XmlDocument& aDocument) {
  return aDocument.impl_->treeMutex;
}

XmlDocumentPtr owningDocument(const xmlNode* aNode) {
  if (aNode == nullptr || aNode->doc == nullptr || aNode->doc->_private == nullptr)
    return nullptr;
  return static_cast<XmlDocument*>(aNode->doc->_private)->shared_from_this();
}

XmlNode wrapNode(xmlNode* aNode) {
  XmlDocumentPtr document = owningDocument(aNode);
  return document ? XmlNode(std::move(document), aNode) : XmlNode();
}

} // namespace detail

// --- XmlNode -----------------------------------------------------------------------------------------------

XmlNode::XmlNode(XmlDocumentPtr aDocument, _xmlNode* aNode) : document_(std::move(aDocument)), node_(aNode) {
  if (node_ == nullptr)
    document_.reset();
}

NodeKind XmlNode::kind() const {
  if (!node_)
    return NodeKind::Other;
  switch (node_->type) {
  case XML_ELEMENT_NODE:
    return NodeKind::Element;
  case XML_ATTRIBUTE_NODE:
    return NodeKind::Attribute;
  case XML_TEXT_NODE:
    return NodeKind::Text;
  case XML_CDATA_SECTION_NODE:
    return NodeKind::CData;
  case XML_ENTITY_REF_NODE:
    return NodeKind::EntityReference;
  case XML_PI_NODE:
    return NodeKind::ProcessingInstruction;
  case XML_COMMENT_NODE:
    return NodeKind::Comment;
  case XML_DOCUMENT_NODE:
    return NodeKind::Document;
  default:
    return NodeKind::Other;
  }
}

std::string XmlNode::prefix() const {
  if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) || !node_->ns)
    return {};
  return toString(node_->ns->prefix);
}

std::string XmlNode::baseName() const {
  if (!node_)
    return {};
  switch (node_->type) {
  case XML_ELEMENT_NODE:
  case XML_ATTRIBUTE_NODE:
  case XML_PI_NODE:
  case XML_ENTITY_REF_NODE:
    return toString(node_->name);
  default:
    return {};
  }
}

std::string XmlNode::nodeName() const {
  if (!node_)
    return {};
  switch (node_->type) {
  case XML_ELEMENT_NODE:
  case XML_ATTRIBUTE_NODE: {
    std::string name = prefix();
    return name.empty() ? toString(node_->name) : name + ":" + toString(node_->name);
  }
  case XML_TEXT_NODE:
    return "#text";
  case XML_CDATA_SECTION_NODE:
    return "#cdata-section";
  case XML_COMMENT_NODE:
    return "#comment";
  case XML_DOCUMENT_NODE:
    return "#document";
  default:
    return toString(node_->name);
  }
}

std::string XmlNode::namespaceURI() const {
  if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) || !node_->ns)
    return {};
  return toString(node_->ns->href);
}

std::string XmlNode::text() const {
  if (!node_)
    return {};
  std::string result;
  switch (node_->type) {
  case XML_TEXT_NODE:
  case XML_CDATA_SECTION_NODE:
  case XML_COMMENT_NODE:
  case XML_PI_NODE:
    result = toString(node_->content);
    break;
  default:
    appendText(node_, result);
    break;
  }
  return underPreserve(node_) ? result : trimXmlBlanks(std::move(result));
}

std::string XmlNode::value() const {
  if (!node_)
    return {};
  switch (node_->type) {
  case XML_ATTRIBUTE_NODE: {
    std::string result;
    appendText(node_, result);
    return result;
  }
  case XML_TEXT_NODE:
  case XML_CDATA_SECTION_NODE:
  case XML_COMMENT_NODE:
  case XML_PI_NODE:
    return toString(node_->content);
  default:
    return {};
  }
}

std::string XmlNode::xml() const {
  if (!node_)
    return {};
  if (node_->type == XML_DOCUMENT_NODE && document_)
    return document_->xml();
  return serialiseNode(node_);
}

std::vector<XmlNode> XmlNode::children() const {
  std::vector<XmlNode> result;
  if (node_ && node_->type != XML_ENTITY_REF_NODE)
    for (xmlNode* child = node_->children; child; child = child->next)
      result.emplace_back(document_, child);
  return result;
}

XmlNode XmlNode::firstChild() const {
  return node_ && node_->type != XML_ENTITY_REF_NODE ? XmlNode(document_, node_->children) : XmlNode();
}
XmlNode XmlNode::lastChild() const {
  return node_ && node_->type != XML_ENTITY_REF_NODE ? XmlNode(document_, node_->last) : XmlNode();
}
XmlNode XmlNode::parent() const {
  return node_ && node_->type != XML_DOCUMENT_NODE ? XmlNode(document_, node_->parent) : XmlNode();
}
XmlNode XmlNode::nextSibling() const {
  return node_ ? XmlNode(document_, node_->next) : XmlNode();
}
XmlNode XmlNode::previousSibling() const {
  return node_ ? XmlNode(document_, node_->prev) : XmlNode();
}

std::vector<XmlAttribute> XmlNode::attributes() const {
  if (!node_ || node_->type != XML_ELEMENT_NODE)
    return {};
  return orderedAttributes(node_);
}

XmlNode XmlNode::attributeNode(std::string_view aName) const {
  if (!node_ || node_->type != XML_ELEMENT_NODE)
    return {};
  for (xmlAttr* attr = node_->properties; attr; attr = attr->next)
    if (attr->ns == nullptr && aName == chars(attr->name))
      return XmlNode(document_, reinterpret_cast<xmlNode*>(attr));
  return {};
}

// --- XPath -------------------------------------------------------------------------------------------------

namespace {

bool isXmlCharCode(unsigned long aCode) {
  return aCode == 0x9 || aCode == 0xA || aCode == 0xD || (aCode >= 0x20 && aCode <= 0xD7FF) ||
         (aCode >= 0xE000 && aCode <= 0xFFFD) || (aCode >= 0x10000 && aCode <= 0x10FFFF);
}

// The character a reference at the start of aText stands for, appended to aOut; the reference's length, or
// 0 when aText starts with none (predefined entities and character references are all a declaration has).
std::size_t appendReference(std::string_view aText, std::string& aOut) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [entity, character] : kEntities)
    if (aText.starts_with(entity)) {
      aOut += character;
      return entity.size();
    }
  if (!aText.starts_with("&#"))
    return 0;
  const bool hex = aText.size() > 2 && aText[2] == 'x';
  std::size_t i = hex ? 3 : 2;
  const std::size_t digitsStart = i;
  while (i < aText.size() && aText[i] == '0') // leading zeros are allowed, any number of them
    ++i;
  const std::size_t significantStart = i;
  unsigned long code = 0;
  for (; i < aText.size() && i - significantStart < 8; ++i) {
    const char c = aText[i];
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0)
      break;
    code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
  }
  if (i == digitsStart || i >= aText.size() || aText[i] != ';' || !isXmlCharCode(code))
    return 0;
  xmlChar bytes[8];
  const int length = xmlCopyCharMultiByte(bytes, static_cast<int>(code));
  aOut.append(chars(bytes), static_cast<std::size_t>(length));
  return i + 1;
}

// A declaration's value as XML reads it: references replaced; any other '&' stays as written.
std::string declaredUri(std::string_view aValue) {
  std::string uri;
  uri.reserve(aValue.size());
  for (std::size_t i = 0; i < aValue.size();) {
    const std::size_t taken = aValue[i] == '&' ? appendReference(aValue.substr(i), uri) : 0;
    if (taken == 0)
      uri += aValue[i++];
    else
      i += taken;
  }
  return uri;
}

} // namespace

std::vector<std::pair<std::string, std::string>> parseNamespaceDeclarations(std::string_view aDeclarations) {
  std::vector<std::pair<std::string, std::string>> result;
  auto fail = [&]() {
    return XmlError(XmlErrorKind::NamespaceDeclarations,
                    "Invalid namespace declarations: '" + std::string(aDeclarations) + "'");
  };
  std::size_t i = 0;
  const std::size_t n = aDeclarations.size();
  auto skipBlanks = [&] {
    while (i < n && isXmlBlank(aDeclarations[i]))
      ++i;
  };
  skipBlanks();
  while (i < n) {
    if (aDeclarations.substr(i, 5) != "xmlns")
      throw fail();
    i += 5;
    std::string prefix;
    if (i < n && aDeclarations[i] == ':') {
      std::size_t start = ++i;
      while (i < n && !isXmlBlank(aDeclarations[i]) && aDeclarations[i] != '=')
        ++i;
      prefix = std::string(aDeclarations.substr(start, i - start));
      if (prefix.empty() || prefix.find(':') != std::string::npos ||
          xmlValidateNCName(xmlChars(prefix.c_str()), 0) != 0)
        throw fail();
    }
    skipBlanks();
    if (i >= n || aDeclarations[i] != '=')
      throw fail();
    ++i;
    skipBlanks();
    if (i >= n || (aDeclarations[i] != '"' && aDeclarations[i] != '\''))
      throw fail();
    char quote = aDeclarations[i++];
    std::size_t end = aDeclarations.find(quote, i);
    if (end == std::string_view::npos)
      throw fail();
    std::string uri = declaredUri(aDeclarations.substr(i, end - i));
    i = end + 1;
    if (i < n && !isXmlBlank(aDeclarations[i]))
      throw fail();
    skipBlanks();
    if (!prefix.empty()) // XPath 1.0 has no default namespace: xmlns="..." means nothing to it
      result.emplace_back(std::move(prefix), std::move(uri));
  }
  return result;
}

XmlNodeList selectNodes(const XmlNode& aContext, std::string_view aXPath, std::string_view aNamespaces) {
  initializeXml();
  if (!aContext)
    throw XmlError(XmlErrorKind::XPath, "XPath evaluated without a context node");
  auto declarations = parseNamespaceDeclarations(aNamespaces);
  std::string expression(aXPath);

  std::shared_lock treeLock(treeMutex(*aContext.document()));
  ErrorCapture capture;
  XPathContextPtr context(xmlXPathNewContext(aContext.raw()->doc));
  if (!context)
    throw std::bad_alloc();
  context->node = aContext.raw();
  for (const auto& [prefix, uri] : declarations)
    if (xmlXPathRegisterNs(context.get(), xmlChars(prefix.c_str()), xmlChars(uri.c_str())) != 0)
      throw XmlError(XmlErrorKind::XPath, "Could not declare the namespace prefix '" + prefix + "'");
  XPathObjectPtr object(xmlXPathEvalExpression(xmlChars(expression.c_str()), context.get()));
  capture.rethrowPending();
  if (!object)
    throw XmlError(XmlErrorKind::XPath, "XPath expression '" + expression +
                                            "' failed: " + capture.firstError("Invalid expression"));
  if (object->type != XPATH_NODESET)
    throw XmlError(XmlErrorKind::XPath, "XPath expression '" + expression + "' does not select nodes");

  XmlNodeList result;
  xmlNodeSetPtr nodes = object->nodesetval;
  if (nodes == nullptr || nodes->nodeNr == 0)
    return result;
  xmlXPathNodeSetSort(nodes);
  result.reserve(nodes->nodeNr);
  for (int i = 0; i < nodes->nodeNr; ++i) {
    xmlNode* node = nodes->nodeTab[i];
    // Namespace nodes are copies that die with the result object; nothing could hold them.
    if (node->type == XML_NAMESPACE_DECL)
      throw XmlError(XmlErrorKind::XPath, "XPath expression '" + expression + "' selects namespace nodes");
    result.emplace_back(aContext.document(), node);
  }
  return result;
}

XmlNode selectSingleNode(const XmlNode& aContext, std::string_view aXPath, std::string_view aNamespaces) {
  XmlNodeList nodes = selectNodes(aContext, aXPath, aNamespaces);
  return nodes.empty() ? XmlNode() : nodes.front();
}

} // namespace nvs::platform::xml
