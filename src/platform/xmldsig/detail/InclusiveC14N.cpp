// The subtree is written in one recursive pass that keeps the namespaces in scope on a small stack, so the
// cost follows the subtree alone. What libxml2 would write differently or refuse is found by a check over
// the document before the first byte is written, and left to libxml2.
#include "platform/xmldsig/detail/InclusiveC14N.h"

#include "platform/xmldsig/detail/ChunkedOutput.h"

#include <libxml/tree.h>
#include <libxml/uri.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace nvs::platform::xmldsig::detail {

namespace {

bool isXmlNamespace(const xmlNs* aNs) {
  return aNs && text(aNs->prefix) == "xml" && text(aNs->href) == text(XML_XML_NAMESPACE);
}

bool isXmlAttribute(const xmlAttr* aAttribute) {
  return isXmlNamespace(aAttribute->ns);
}

/// libxml2 refuses to canonicalise a document with a relative or unparsable namespace URI anywhere in it.
bool namespaceUriAccepted(const xmlChar* aHref) {
  if (!aHref || !*aHref)
    return true;
  xmlURI* uri = xmlParseURI(reinterpret_cast<const char*>(aHref));
  if (!uri)
    return false;
  const bool absolute = uri->scheme && *uri->scheme;
  xmlFreeURI(uri);
  return absolute;
}

bool namespacesAccepted(const xmlNode* aElement) {
  for (const xmlNs* ns = aElement->nsDef; ns; ns = ns->next)
    if (!namespaceUriAccepted(ns->href))
      return false;
  return true;
}

bool isPlainText(const xmlNode* aList) {
  for (const xmlNode* node = aList; node; node = node->next)
    if (node->type != XML_TEXT_NODE)
      return false;
  return true;
}

bool attributesArePlainText(const xmlNode* aElement) {
  for (const xmlAttr* attribute = aElement->properties; attribute; attribute = attribute->next)
    if (!isPlainText(attribute->children))
      return false;
  return true;
}

enum class Step { Descend, SkipChildren, Stop };

/// Visits aRoot's descendants in document order; false when the visitor stopped.
template <class Visit> bool visitDescendants(const xmlNode* aRoot, Visit&& aVisit) {
  const xmlNode* node = aRoot->children;
  while (node) {
    const Step step = aVisit(node);
    if (step == Step::Stop)
      return false;
    if (step == Step::Descend && node->type == XML_ELEMENT_NODE && node->children) {
      node = node->children;
      continue;
    }
    while (node != aRoot && !node->next)
      node = node->parent;
    if (node == aRoot)
      return true;
    node = node->next;
  }
  return true;
}

/// What this writer renders as libxml2 does: elements, text, CDATA and (left out) comments.
bool subtreeIsPlain(const xmlNode* aApex) {
  if (!namespacesAccepted(aApex) || !attributesArePlainText(aApex))
    return false;
  return visitDescendants(aApex, [](const xmlNode* aNode) {
    switch (aNode->type) {
    case XML_ELEMENT_NODE:
      return namespacesAccepted(aNode) && attributesArePlainText(aNode) ? Step::Descend : Step::Stop;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
      return Step::SkipChildren;
    default:
      return Step::Stop;
    }
  });
}

/// The whole document as libxml2's C14N walks it, which fails on some nodes even outside the subtree.
bool documentIsPlain(const xmlNode* aApex) {
  for (const xmlNode* ancestor = aApex->parent; ancestor && ancestor->type == XML_ELEMENT_NODE;
       ancestor = ancestor->parent)
    for (const xmlAttr* attribute = ancestor->properties; attribute; attribute = attribute->next)
      if (isXmlAttribute(attribute) && !isPlainText(attribute->children))
        return false;
  return visitDescendants(reinterpret_cast<const xmlNode*>(aApex->doc), [aApex](const xmlNode* aNode) {
    if (aNode == aApex)
      return subtreeIsPlain(aApex) ? Step::SkipChildren : Step::Stop;
    switch (aNode->type) {
    case XML_ELEMENT_NODE:
      return namespacesAccepted(aNode) ? Step::Descend : Step::Stop;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_DTD_NODE:
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
      return Step::SkipChildren;
    default:
      return Step::Stop;
    }
  });
}

/// libxml2's xmlStrcmp: bytes compared unsigned, a missing text before any other.
int compareText(const xmlChar* aLeft, const xmlChar* aRight) {
  if (aLeft == aRight)
    return 0;
  if (!aLeft)
    return -1;
  if (!aRight)
    return 1;
  const int order = text(aLeft).compare(text(aRight));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

/// The attribute order: no namespace first, then by namespace URI and local name.
int compareAttributes(const xmlAttr* aLeft, const xmlAttr* aRight) {
  if (aLeft == aRight)
    return 0;
  if (aLeft->ns == aRight->ns)
    return compareText(aLeft->name, aRight->name);
  if (!aLeft->ns)
    return -1;
  if (!aRight->ns)
    return 1;
  if (!aLeft->ns->prefix)
    return -1;
  if (!aRight->ns->prefix)
    return 1;
  const int byUri = compareText(aLeft->ns->href, aRight->ns->href);
  return byUri != 0 ? byUri : compareText(aLeft->name, aRight->name);
}

/// Character and attribute content with the references Canonical XML prescribes.
constexpr EscapeTable kTextEscapes{{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#xD;"}};

class Writer {
public:
  explicit Writer(const OutputSink& aSink) : output_(aSink), out_(output_.buffer()) {}

  void subtree(const xmlNode* aApex) {
    element(aApex, /*apex=*/true);
    output_.flush();
  }

private:
  void element(const xmlNode* aElement, bool aApex) {
    out_ += '<';
    qualifiedName(aElement->ns, aElement->name);
    const std::size_t scopeMark = scope_.size();
    if (aApex)
      apexNamespaces(aElement);
    else
      ownNamespaces(aElement, scopeMark);
    attributes(aElement, aApex);
    out_ += '>';
    for (const xmlNode* child = aElement->children; child; child = child->next) {
      if (child->type == XML_ELEMENT_NODE)
        element(child, /*apex=*/false);
      else if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
        kTextEscapes.append(out_, text(child->content));
      output_.flushIfFull();
    }
    out_ += "</";
    qualifiedName(aElement->ns, aElement->name);
    out_ += '>';
    scope_.resize(scopeMark);
  }

  void qualifiedName(const xmlNs* aNs, const xmlChar* aName) {
    if (aNs && aNs->prefix && *aNs->prefix) {
      out_ += text(aNs->prefix);
      out_ += ':';
    }
    out_ += text(aName);
  }

  /// Every namespace in scope at the apex, the nearest declaration of each prefix; an empty default one
  /// is in scope but has nothing to undo.
  void apexNamespaces(const xmlNode* aApex) {
    std::vector<const xmlNs*>& rendered = scratchNamespaces();
    for (const xmlNode* node = aApex; node && node->type == XML_ELEMENT_NODE; node = node->parent)
      for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) {
        if (isXmlNamespace(ns) || boundInScope(ns->prefix, scope_.size()))
          continue;
        scope_.push_back(ns);
        if (ns->prefix || (ns->href && *ns->href))
          rendered.push_back(ns);
      }
    writeNamespaces(rendered);
  }

  /// The element's own declarations that change what its parent has in scope (an empty default one only
  /// where the parent's default is not empty).
  void ownNamespaces(const xmlNode* aElement, std::size_t aParentScopeEnd) {
    if (!aElement->nsDef)
      return;
    std::vector<const xmlNs*>& rendered = scratchNamespaces();
    for (const xmlNs* ns = aElement->nsDef; ns; ns = ns->next) {
      if (isXmlNamespace(ns))
        continue;
      const xmlNs* inParent = boundInScope(ns->prefix, aParentScopeEnd);
      if (text(ns->href) != (inParent ? text(inParent->href) : std::string_view()))
        rendered.push_back(ns);
      scope_.push_back(ns);
    }
    writeNamespaces(rendered);
  }

  /// The nearest binding of aPrefix among the first aEnd entries of the scope.
  const xmlNs* boundInScope(const xmlChar* aPrefix, std::size_t aEnd) const {
    for (std::size_t i = aEnd; i-- > 0;)
      if (text(scope_[i]->prefix) == text(aPrefix))
        return scope_[i];
    return nullptr;
  }

  std::vector<const xmlNs*>& scratchNamespaces() {
    namespaces_.clear();
    return namespaces_;
  }

  void writeNamespaces(std::vector<const xmlNs*>& aNamespaces) {
    std::sort(aNamespaces.begin(), aNamespaces.end(), [](const xmlNs* aLeft, const xmlNs* aRight) {
      return compareText(aLeft->prefix, aRight->prefix) < 0;
    });
    for (const xmlNs* ns : aNamespaces) {
      out_ += " xmlns";
      if (ns->prefix) {
        out_ += ':';
        out_ += text(ns->prefix);
      }
      out_ += "=\"";
      // A declaration is an attribute to Canonical XML.
      kCanonicalAttributeEscapes.append(out_, text(ns->href));
      out_ += '"';
    }
  }

  /// The element's attributes, and at the apex the nearest xml: attributes of its ancestors it lacks.
  void attributes(const xmlNode* aElement, bool aApex) {
    attributes_.clear();
    for (const xmlAttr* attribute = aElement->properties; attribute; attribute = attribute->next)
      attributes_.push_back(attribute);
    if (aApex)
      for (const xmlNode* node = aElement->parent; node && node->type == XML_ELEMENT_NODE;
           node = node->parent)
        inheritXmlAttributes(node);
    if (attributes_.size() > 1)
      std::sort(attributes_.begin(), attributes_.end(), [](const xmlAttr* aLeft, const xmlAttr* aRight) {
        return compareAttributes(aLeft, aRight) < 0;
      });
    for (const xmlAttr* attribute : attributes_) {
      out_ += ' ';
      qualifiedName(attribute->ns, attribute->name);
      out_ += "=\"";
      for (const xmlNode* piece = attribute->children; piece; piece = piece->next)
        kCanonicalAttributeEscapes.append(out_, text(piece->content));
      out_ += '"';
    }
  }

  void inheritXmlAttributes(const xmlNode* aAncestor) {
    for (const xmlAttr* attribute = aAncestor->properties; attribute; attribute = attribute->next) {
      const auto same = [attribute](const xmlAttr* aHad) { return compareAttributes(aHad, attribute) == 0; };
      if (isXmlAttribute(attribute) && std::none_of(attributes_.begin(), attributes_.end(), same))
        attributes_.push_back(attribute);
    }
  }

  ChunkedOutput output_;
  std::string& out_;
  std::vector<const xmlNs*> scope_;
  std::vector<const xmlNs*> namespaces_;
  std::vector<const xmlAttr*> attributes_;
};

} // namespace

bool canonicalizeInclusive(const _xmlNode* aApex, const OutputSink& aSink) {
  if (!aApex || aApex->type != XML_ELEMENT_NODE || !aApex->doc || !documentIsPlain(aApex))
    return false;
  Writer(aSink).subtree(aApex);
  return true;
}

} // namespace nvs::platform::xmldsig::detail
