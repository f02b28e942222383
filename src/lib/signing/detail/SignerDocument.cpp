// The signer's document over the xml layer's one parse function, whitespace kept, and its XPath.
#include "lib/signing/detail/SignerDocument.h"

#include "base/nvsExceptions.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/detail/XmlTree.h"

namespace nvs::detail {

namespace xml = platform::xml;

struct SignerDocument::Impl {
  xml::XmlDocumentPtr document;
};

SignerDocument::SignerDocument(const std::string& aUtf8) : impl_(std::make_unique<Impl>()) {
  try {
    impl_->document = xml::XmlDocument::parse(aUtf8, xml::Whitespace::Keep);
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
