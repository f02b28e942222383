// The one serialiser of the xml layer, written to read like the Windows DOM's xml property: attribute
// order as in the source, CR LF where whitespace was dropped, and the namespace declarations a node needs.
#include "platform/xml/detail/XmlTree.h"

#include <cstring>

namespace nvs::platform::xml::detail {

// Escapes only &, < and "; both > and ' pass through, which is enough inside a double-quoted
// value. Namespace URIs in written declarations go through here too.
void escapeAttribute(std::string& aOut, const std::string& aText) {
  for (char c : aText) {
    switch (c) {
    case '&':
      aOut += "&amp;";
      break;
    case '<':
      aOut += "&lt;";
      break;
    case '"':
      aOut += "&quot;";
      break;
    default:
      aOut += c;
      break;
    }
  }
}

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Text content escapes &, < and > but leaves quotes alone. A null aText writes nothing, and each
// byte is copied as it is, so multibyte UTF-8 passes through unchanged.
void escapeText(std::string& aOut, const xmlChar* aText) {
  for (const xmlChar* p = aText; p && *p; ++p) {
    switch (*p) {
    case '&':
      aOut += "&amp;";
      break;
    case '<':
      aOut += "&lt;";
      break;
    case '>':
      aOut += "&gt;";
      break;
    default:
      aOut += static_cast<char>(*p);
      break;
    }
  }
}


// libxml2 keeps an attribute's value as child nodes, so the value is their contents joined in
// order. Children with null content add nothing.
std::string attributeValue(const xmlAttr* aAttr) {
  std::string value;
  for (const xmlNode* child = aAttr->children; child; child = child->next)
    if (child->content)
      value += chars(child->content);
  return value;
}

// A prefix is added only when the namespace has one, so names in a default namespace stay bare.
// For example, prefix "ds" and name "Signature" give "ds:Signature".
std::string qualifiedName(const xmlNs* aNs, const xmlChar* aName) {
  if (aNs && aNs->prefix)
    return toString(aNs->prefix) + ":" + chars(aName);
  return toString(aName);
}

// A declaration is presented like an attribute in the xmlns namespace. Prefix "ds" gives name
// "xmlns:ds", prefix "xmlns" and localName "ds", while a default declaration gives name and
// localName "xmlns" with no prefix.
XmlAttribute declarationAttribute(const xmlNs* aNs) {
  XmlAttribute attribute;
  attribute.isNamespaceDeclaration = true;
  attribute.namespaceURI = kXmlnsNamespace;
  attribute.value = toString(aNs->href);
  if (aNs->prefix) {
    attribute.prefix = "xmlns";
    attribute.localName = chars(aNs->prefix);
    attribute.name = "xmlns:" + attribute.localName;
  } else {
    attribute.localName = attribute.name = "xmlns";
  }
  return attribute;
}

XmlAttribute plainAttribute(const xmlAttr* aAttr) {
  XmlAttribute attribute;
  attribute.localName = chars(aAttr->name);
  attribute.name = qualifiedName(aAttr->ns, aAttr->name);
  // An attribute with no namespace leaves both prefix and namespaceURI empty.
  if (aAttr->ns) {
    attribute.prefix = toString(aAttr->ns->prefix);
    attribute.namespaceURI = toString(aAttr->ns->href);
  }
  attribute.value = attributeValue(aAttr);
  return attribute;
}

// Writes a subtree, declaring each namespace where the output first needs it.
class Writer {
public:
  std::string out;

  void node(const xmlNode* aNode) {
    switch (aNode->type) {
    case XML_ELEMENT_NODE:
      element(aNode);
      break;
    case XML_TEXT_NODE:
      escapeText(out, aNode->content);
      break;
    case XML_CDATA_SECTION_NODE:
      out += "<![CDATA[";
      out += toString(aNode->content);
      out += "]]>";
      break;
    case XML_COMMENT_NODE:
      out += "<!--";
      out += toString(aNode->content);
      out += "-->";
      break;
    case XML_PI_NODE:
      out += "<?";
      out += toString(aNode->name);
      if (aNode->content && *aNode->content) {
        out += ' ';
        out += chars(aNode->content);
      }
      out += "?>";
      break;
    case XML_ENTITY_REF_NODE:
      out += '&';
      out += toString(aNode->name);
      out += ';';
      break;
    // A lone attribute is written as name="value", with no leading space.
    case XML_ATTRIBUTE_NODE: {
      XmlAttribute attribute = plainAttribute(reinterpret_cast<const xmlAttr*>(aNode));
      out += attribute.name;
      out += "=\"";
      escapeAttribute(out, attribute.value);
      out += '"';
      break;
    }
    // Each top-level child of the document is followed by CR LF.
    case XML_DOCUMENT_NODE:
      for (const xmlNode* child = aNode->children; child; child = child->next) {
        node(child);
        out += kCrLf;
      }
      break;
    default:
      break; // DTD nodes cannot occur: documents with a DOCTYPE are refused
    }
  }

private:
  // Works as a stack: element() truncates it back to its size on entry, so a declaration is in
  // force only inside the element that wrote it.
  std::vector<std::pair<std::string, std::string>> scope_; // (prefix, uri) in force in the output

  const std::string* lookup(const std::string& aPrefix) const {
    // The search runs from the innermost binding outward, so the nearest declaration of a prefix
    // wins.
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
      if (it->first == aPrefix)
        return &it->second;
    return nullptr;
  }

  // A declaration the output needs for a name in (aPrefix, aUri), unless one in force already says so.
  void require(const std::string& aPrefix, const std::string& aUri,
               std::vector<std::pair<std::string, std::string>>& aExtra, const xmlNode* aElement) {
    // The xml prefix is bound implicitly and is never declared.
    if (aPrefix == "xml")
      return;
    for (const xmlNs* ns = aElement->nsDef; ns; ns = ns->next)
      if (toString(ns->prefix) == aPrefix)
        return; // declared on the element itself
    for (const auto& extra : aExtra)
      if (extra.first == aPrefix)
        return;
    const std::string* bound = lookup(aPrefix);
    // With no binding in the output, only an empty URI needs nothing. Take an unprefixed element
    // in no namespace written inside xmlns="U": prefix "" is bound to "U", which is not "", so
    // ("", "") is added and xmlns="" undeclares the default.
    if (bound ? *bound == aUri : aUri.empty())
      return;
    aExtra.emplace_back(aPrefix, aUri);
  }

  void declaration(const std::string& aPrefix, const std::string& aUri) {
    out += aPrefix.empty() ? " xmlns=\"" : " xmlns:" + aPrefix + "=\"";
    escapeAttribute(out, aUri);
    out += '"';
    // The binding is recorded so descendants do not declare it again.
    scope_.emplace_back(aPrefix, aUri);
  }

  void attribute(const xmlAttr* aAttr) {
    out += ' ';
    out += qualifiedName(aAttr->ns, aAttr->name);
    out += "=\"";
    escapeAttribute(out, attributeValue(aAttr));
    out += '"';
  }

  void element(const xmlNode* aElement) {
    const std::size_t scopeSize = scope_.size();
    const std::string name = qualifiedName(aElement->ns, aElement->name);
    out += '<';
    out += name;

    std::vector<std::pair<std::string, std::string>> extra;
    if (aElement->ns)
      require(toString(aElement->ns->prefix), toString(aElement->ns->href), extra, aElement);
    else
      require("", "", extra, aElement);
    // Unprefixed attributes are in no namespace, so only prefixed ones can need a binding.
    for (const xmlAttr* attr = aElement->properties; attr; attr = attr->next)
      if (attr->ns && attr->ns->prefix)
        require(chars(attr->ns->prefix), toString(attr->ns->href), extra, aElement);
    // The extra declarations go straight after the name, before the element's own declarations and
    // attributes.
    for (const auto& [prefix, uri] : extra)
      declaration(prefix, uri);

    const NodeInfo* info = nodeInfo(aElement);
    const xmlNs* ns = aElement->nsDef;
    const xmlAttr* attr = aElement->properties;
    // attributeOrder interleaves the two separate lists, and a letter past the end of its list is
    // skipped. The two loops after it write whatever the order string did not cover, which is
    // everything when there is no NodeInfo. For example, order "an" writes the attribute first,
    // then the declaration.
    if (info && !info->attributeOrder.empty())
      for (char kind : info->attributeOrder) {
        if (kind == 'n' && ns) {
          declaration(toString(ns->prefix), toString(ns->href));
          ns = ns->next;
        } else if (kind == 'a' && attr) {
          attribute(attr);
          attr = attr->next;
        }
      }
    for (; ns; ns = ns->next)
      declaration(toString(ns->prefix), toString(ns->href));
    for (; attr; attr = attr->next)
      attribute(attr);

    // An element with no children is always self-closed, even if the source wrote <a></a>.
    if (aElement->children == nullptr) {
      out += "/>";
    } else {
      out += '>';
      // Restores the whitespace run dropped after the start tag as CR LF.
      if (info && info->whitespaceAtStart)
        out += kCrLf;
      for (const xmlNode* child = aElement->children; child; child = child->next) {
        node(child);
        const NodeInfo* childInfo = nodeInfo(child);
        // Restores the whitespace run dropped after each child as CR LF.
        if (childInfo && childInfo->whitespaceAfter)
          out += kCrLf;
      }
      out += "</";
      out += name;
      out += '>';
    }
    // Drops this element's declarations, including the extra ones, before its siblings are
    // written.
    scope_.resize(scopeSize);
  }
};

} // namespace

// Applies the same interleaving as Writer::element, but returns values instead of text. The two
// must stay in step so that listed order matches written order.
std::vector<XmlAttribute> orderedAttributes(const xmlNode* aElement) {
  std::vector<XmlAttribute> result;
  const NodeInfo* info = nodeInfo(aElement);
  const xmlNs* ns = aElement->nsDef;
  const xmlAttr* attr = aElement->properties;
  if (info && !info->attributeOrder.empty())
    for (char kind : info->attributeOrder) {
      if (kind == 'n' && ns) {
        result.push_back(declarationAttribute(ns));
        ns = ns->next;
      } else if (kind == 'a' && attr) {
        result.push_back(plainAttribute(attr));
        attr = attr->next;
      }
    }
  for (; ns; ns = ns->next)
    result.push_back(declarationAttribute(ns));
  for (; attr; attr = attr->next)
    result.push_back(plainAttribute(attr));
  return result;
}

std::string serialiseNode(const xmlNode* aNode) {
  // A document node goes through serialiseDocument without a declaration, so each of its top-level
  // nodes still ends in CR LF.
  if (aNode->type == XML_DOCUMENT_NODE)
    return serialiseDocument(reinterpret_cast<const xmlDoc*>(aNode), false);
  Writer writer;
  writer.node(aNode);
  return std::move(writer.out);
}

std::string serialiseDocument(const xmlDoc* aDocument, bool aWithDeclaration) {
  Writer writer;
  if (aWithDeclaration) {
    writer.out += "<?xml version=\"";
    // When the document has no version, "1.0" is written.
    writer.out += aDocument->version ? chars(aDocument->version) : "1.0";
    writer.out += '"';
    // A standalone value other than 1 or 0 writes no standalone attribute at all.
    if (aDocument->standalone == 1)
      writer.out += " standalone=\"yes\"";
    else if (aDocument->standalone == 0)
      writer.out += " standalone=\"no\"";
    writer.out += "?>\r\n";
  }
  // The declaration line is followed by the document's top-level nodes, each ending in CR LF.
  writer.node(reinterpret_cast<const xmlNode*>(aDocument));
  return std::move(writer.out);
}

} // namespace nvs::platform::xml::detail
