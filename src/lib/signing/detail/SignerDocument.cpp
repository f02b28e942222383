// The signer's document over the xml layer's one parse function, whitespace kept, and its XPath. The two
// shapes of expression callers write to name the signed element and the Signature's parent are answered by
// walking the tree and stopping at the first match, which is the element XPath would give first; any
// other expression goes to libxml2's XPath.
#include "lib/signing/detail/SignerDocument.h"

#include "base/nvsExceptions.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/detail/XmlTree.h"

#include <optional>
#include <string_view>
#include <vector>

namespace nvs::detail {

namespace xml = platform::xml;

namespace {

/// An expression made only of steps "*[local-name()="name"]" (either quote): one after "//" (any element
/// so named), or any number each after "/" (a path of children from the root).
struct LocalNamePath {
  bool anywhere = false;
  std::vector<std::string_view> names;
};

/// Reads one step at the start of aText and moves past it; nothing when aText does not start with one.
std::optional<std::string_view> takeLocalNameStep(std::string_view& aText) {
  constexpr std::string_view kOpen = "*[local-name()=";
  if (!aText.starts_with(kOpen) || aText.size() == kOpen.size())
    return std::nullopt;
  const char quote = aText[kOpen.size()];
  if (quote != '"' && quote != '\'')
    return std::nullopt;
  const std::size_t nameStart = kOpen.size() + 1;
  const std::size_t nameEnd = aText.find(quote, nameStart);
  if (nameEnd == std::string_view::npos || nameEnd + 1 >= aText.size() || aText[nameEnd + 1] != ']')
    return std::nullopt;
  const std::string_view name = aText.substr(nameStart, nameEnd - nameStart);
  aText.remove_prefix(nameEnd + 2);
  return name;
}

std::optional<LocalNamePath> localNamePathOf(std::string_view aXPath) {
  LocalNamePath path;
  if (aXPath.starts_with("//")) {
    aXPath.remove_prefix(2);
    const auto name = takeLocalNameStep(aXPath);
    if (!name || !aXPath.empty())
      return std::nullopt;
    path.anywhere = true;
    path.names.push_back(*name);
    return path;
  }
  while (!aXPath.empty()) {
    if (aXPath.front() != '/')
      return std::nullopt;
    aXPath.remove_prefix(1);
    const auto name = takeLocalNameStep(aXPath);
    if (!name)
      return std::nullopt;
    path.names.push_back(*name);
  }
  if (path.names.empty())
    return std::nullopt;
  return path;
}

bool isElementNamed(const xmlNode* aNode, std::string_view aName) {
  return aNode->type == XML_ELEMENT_NODE && aName == xml::detail::chars(aNode->name);
}

/// The first element so named in document order (a pre-order walk), without recursion.
xmlNode* firstElementNamed(xmlNode* aRoot, std::string_view aName) {
  for (xmlNode* node = aRoot->children; node;) {
    if (node->type == XML_ELEMENT_NODE) {
      if (isElementNamed(node, aName))
        return node;
      if (node->children) {
        node = node->children;
        continue;
      }
    }
    while (!node->next) {
      node = node->parent;
      if (!node || node == aRoot)
        return nullptr;
    }
    node = node->next;
  }
  return nullptr;
}

/// The first element in document order at the end of the names from aParent: children are tried in order
/// and each one's subtree before the next, and every match lies at the same depth.
xmlNode* firstOnPath(xmlNode* aParent, const std::vector<std::string_view>& aNames, std::size_t aStep) {
  for (xmlNode* child = aParent->children; child; child = child->next) {
    if (!isElementNamed(child, aNames[aStep]))
      continue;
    if (aStep + 1 == aNames.size())
      return child;
    if (xmlNode* found = firstOnPath(child, aNames, aStep + 1))
      return found;
  }
  return nullptr;
}

} // namespace

struct SignerDocument::Impl {
  xml::XmlDocumentPtr document;
};

SignerDocument::SignerDocument(std::string_view aUtf8) : impl_(std::make_unique<Impl>()) {
  try {
    impl_->document = xml::XmlDocument::parse(aUtf8, xml::Whitespace::Keep, xml::TextStorage::Compact);
  } catch (const xml::XmlError& error) {
    throw Exception(Utf8ToString(error.what()));
  }
  if (!documentElement())
    throw Exception(u"Documento XML sem elemento raiz");
}

SignerDocument::~SignerDocument() = default;

_xmlNode* SignerDocument::documentElement() const {
  return impl_->document->documentElement().raw();
}

_xmlNode* SignerDocument::selectElement(const std::string& aXPath) const {
  if (const auto path = localNamePathOf(aXPath)) {
    xmlNode* root = reinterpret_cast<xmlNode*>(impl_->document->raw());
    return path->anywhere ? firstElementNamed(root, path->names.front()) : firstOnPath(root, path->names, 0);
  }
  xml::XmlNodeList nodes;
  try {
    nodes = xml::selectNodes(impl_->document->documentElement(), aXPath);
  } catch (const xml::XmlError& error) {
    throw Exception(Utf8ToString(error.what()));
  }
  for (const xml::XmlNode& node : nodes)
    if (node.kind() == xml::NodeKind::Element)
      return node.raw();
  return nullptr;
}

_xmlNode* SignerDocument::parentElementOf(_xmlNode* aNode) const {
  xmlNode* parent = aNode ? aNode->parent : nullptr;
  if (!parent || parent->type != XML_ELEMENT_NODE)
    return documentElement();
  return parent;
}

} // namespace nvs::detail
