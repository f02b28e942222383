// The xml layer: one way to parse XML text, walk and serialise the tree and run XPath 1.0 over it.
// Built on libxml2 with the safe defaults every caller shares: no DTD, no external entity, no network.
#pragma once

#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace nvs::platform::xml {

/// What went wrong, so that callers can turn it into their own class and text.
enum class XmlErrorKind { Parse, XPath, NamespaceDeclarations, Schema, Validation };

/// A failure of this layer. what() is the library's reason (UTF-8, no trailing newline).
class XmlError : public std::runtime_error {
public:
  XmlError(XmlErrorKind aKind, const std::string& aReason, std::string aSourceText = {}, int aLine = 0)
      : std::runtime_error(aReason), kind_(aKind), sourceText_(std::move(aSourceText)), line_(aLine) {}
  XmlErrorKind kind() const { return kind_; }
  /// For parse errors: the input line the error is on.
  const std::string& sourceText() const { return sourceText_; }
  int line() const { return line_; }

private:
  XmlErrorKind kind_;
  std::string sourceText_;
  int line_;
};

/// Whitespace-only text outside xml:space="preserve": dropped as the DOM of the Windows platform does
/// (the default), or kept as it stands (what a signature over the text needs).
enum class Whitespace { Strip, Keep };

/// Where the parser keeps short text: in a block of its own (the default), or inside its node, which saves
/// an allocation per short text for a document that is read, signed and written once.
enum class TextStorage { Separate, Compact };

/// DOM node kinds, with the DOM's numbers.
enum class NodeKind {
  Element = 1,
  Attribute = 2,
  Text = 3,
  CData = 4,
  EntityReference = 5,
  ProcessingInstruction = 7,
  Comment = 8,
  Document = 9,
  Other = 0
};

class XmlDocument;
using XmlDocumentPtr = std::shared_ptr<XmlDocument>;

namespace detail {
std::shared_mutex& treeMutex(const XmlDocument& aDocument);
}

/// One attribute as written in a start tag; namespace declarations are attributes too, in source order.
struct XmlAttribute {
  std::string name;         // as written: "Id", "xmlns", "xmlns:ds", "xsi:type"
  std::string localName;    // "Id", "xmlns", "ds", "type"
  std::string prefix;       // "", "", "xmlns", "xsi"
  std::string namespaceURI; // "http://www.w3.org/2000/xmlns/" for declarations
  std::string value;
  bool isNamespaceDeclaration = false;
};

/// A node of a parsed document. It keeps its document alive, so it may outlive whatever selected it.
/// All text is UTF-8. A default-constructed node is "no node".
class XmlNode {
public:
  XmlNode() = default;
  XmlNode(XmlDocumentPtr aDocument, _xmlNode* aNode);

  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const XmlNode& aOther) const { return node_ == aOther.node_; }

  NodeKind kind() const;
  /// The DOM name: the qualified name, or "#text", "#cdata-section", "#comment", "#document".
  std::string nodeName() const;
  /// The local name (no prefix); empty for nodes without a name.
  std::string baseName() const;
  std::string prefix() const;
  std::string namespaceURI() const;
  /// Descendant text and CDATA (no comments or processing instructions), leading and trailing XML
  /// white space trimmed unless the node is under xml:space="preserve".
  std::string text() const;
  /// The node as XML: the layer's one serialiser, carrying the namespace declarations the node needs.
  std::string xml() const;
  /// The value of an attribute, text, CDATA, comment or processing instruction; empty for others.
  std::string value() const;

  std::vector<XmlNode> children() const;
  XmlNode firstChild() const;
  XmlNode lastChild() const;
  XmlNode parent() const;
  XmlNode nextSibling() const;
  XmlNode previousSibling() const;
  /// Attributes and namespace declarations of an element, in source order.
  std::vector<XmlAttribute> attributes() const;
  /// The element's attribute (no namespace) with this name, or no node.
  XmlNode attributeNode(std::string_view aName) const;

  const XmlDocumentPtr& document() const { return document_; }
  _xmlNode* raw() const { return node_; }

private:
  XmlDocumentPtr document_;
  _xmlNode* node_ = nullptr;
};

using XmlNodeList = std::vector<XmlNode>;

/// One parsed document. Its tree is not changed after parsing (except by a caller holding the raw tree
/// through detail/), so copies of the pointer may be used from several threads at once.
class XmlDocument : public std::enable_shared_from_this<XmlDocument> {
public:
  /// Parses UTF-8 text. The declared encoding is ignored (the text is already decoded), a document with a
  /// DOCTYPE is refused, nothing is loaded from outside, and namespace errors fail the load.
  /// Throws XmlError(Parse) with libxml2's reason and the text of the line of the first error.
  static XmlDocumentPtr parse(std::string_view aUtf8, Whitespace aWhitespace = Whitespace::Strip,
                              TextStorage aStorage = TextStorage::Separate);
  /// True when parse would succeed; never throws.
  static bool isWellFormed(std::string_view aUtf8) noexcept;

  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  /// The document node.
  XmlNode documentNode();
  /// The root element, or no node.
  XmlNode documentElement();
  /// The whole document: "<?xml version="1.0"?>" and CR LF when the source had a declaration, then each
  /// top-level node followed by CR LF.
  std::string xml() const;
  bool hadDeclaration() const { return hadDeclaration_; }
  /// The libxml2 tree (see detail/XmlTree.h); the document keeps ownership.
  _xmlDoc* raw() const;

  struct Impl;

private:
  XmlDocument();
  friend struct Impl;
  friend std::shared_mutex& detail::treeMutex(const XmlDocument&);

  std::unique_ptr<Impl> impl_;
  bool hadDeclaration_ = false;
};

/// Namespace declarations for XPath, written as in XML: xmlns:p="uri" or xmlns:p='uri', separated by
/// white space. A default declaration xmlns="uri" is accepted and ignored (XPath 1.0 has no default
/// namespace). Entity and character references in a URI ("&amp;", "&#38;") stand for their characters,
/// as in a start tag. Throws XmlError(NamespaceDeclarations) for any other text.
std::vector<std::pair<std::string, std::string>> parseNamespaceDeclarations(std::string_view aDeclarations);

/// Evaluates an XPath 1.0 expression with aContext as the context node. The result must be a node-set;
/// nodes come in document order. Throws XmlError(XPath) with libxml2's reason.
XmlNodeList selectNodes(const XmlNode& aContext, std::string_view aXPath, std::string_view aNamespaces = {});
/// The first node of selectNodes in document order, or no node.
XmlNode selectSingleNode(const XmlNode& aContext, std::string_view aXPath, std::string_view aNamespaces = {});

/// Prepares libxml2 once for the process (also done on first use): the parser, and an external entity
/// loader that refuses anything but local files.
void initializeXml();

} // namespace nvs::platform::xml
