// Raw access to the libxml2 tree behind XmlDocument and XmlNode, for the layer itself and for other
// platform layers (the signature layer canonicalises and signs the raw tree). Subsystem code never includes
// it.
#pragma once

#include "platform/xml/XmlDocument.h"
#include "platform/xml/detail/handles.h"

#include <shared_mutex>
#include <string>

namespace nvs::platform::xml::detail {

/// What the parse left out of the tree and the serialiser puts back, hung on xmlNode::_private.
struct NodeInfo {
  /// A whitespace-only run was dropped just after this node (written back as CR LF).
  bool whitespaceAfter = false;
  /// A whitespace-only run was dropped just after this element's start tag.
  bool whitespaceAtStart = false;
  /// Source order of an element's namespace declarations ('n') and attributes ('a'), kept only where
  /// both occur; libxml2 stores the two in separate lists.
  std::string attributeOrder;
};

/// The node's NodeInfo, or null (nodes added after parsing have none).
const NodeInfo* nodeInfo(const xmlNode* aNode);

/// The raw document; the XmlDocument keeps ownership.
xmlDoc* rawDocument(const XmlDocument& aDocument);
/// Held shared while reading the tree through XPath, exclusively while anything writes into it
/// (schema validation registers ID attributes). A layer that changes a shared tree takes it too.
std::shared_mutex& treeMutex(const XmlDocument& aDocument);
/// The XmlDocument a raw node of a parsed document belongs to, or null for a tree made elsewhere.
XmlDocumentPtr owningDocument(const xmlNode* aNode);
/// Wraps a raw node of a parsed document (null when the node belongs to no XmlDocument).
XmlNode wrapNode(xmlNode* aNode);

/// The one serialiser: aNode and its subtree as text, with the namespace declarations it needs.
/// Appends aText escaped for a double-quoted attribute value.
void escapeAttribute(std::string& aOut, const std::string& aText);
std::string serialiseNode(const xmlNode* aNode);
/// A whole document: declaration (when the source had one) and top-level nodes, each followed by CR LF.
std::string serialiseDocument(const xmlDoc* aDocument, bool aWithDeclaration);

/// Attributes and namespace declarations of an element in source order.
std::vector<XmlAttribute> orderedAttributes(const xmlNode* aElement);

inline const char* chars(const xmlChar* aText) {
  return reinterpret_cast<const char*>(aText);
}
inline const xmlChar* xmlChars(const char* aText) {
  return reinterpret_cast<const xmlChar*>(aText);
}
inline std::string toString(const xmlChar* aText) {
  return aText ? std::string(chars(aText)) : std::string();
}

} // namespace nvs::platform::xml::detail
