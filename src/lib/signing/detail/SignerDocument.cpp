// The signer's document over libxml2, parsed with the safe options (no network, no DTD, no entity
// substitution) and with whitespace kept.
#include "lib/signing/detail/SignerDocument.h"

#include "lib/core/nvsExceptions.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

namespace nvs::detail {

namespace {

template <auto Free> struct FreeFn {
  template <class T> void operator()(T* aHandle) const noexcept { Free(aHandle); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, FreeFn<xmlFreeDoc>>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, FreeFn<xmlXPathFreeContext>>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, FreeFn<xmlXPathFreeObject>>;

String lastErrorText(StringView aFallback) {
  const xmlError* error = xmlGetLastError();
  if (!error || !error->message)
    return String(aFallback);
  return Trim(Utf8ToString(error->message));
}

} // namespace

struct SignerDocument::Impl {
  XmlDocPtr document;
};

SignerDocument::SignerDocument(const std::string& aUtf8) : impl_(std::make_unique<Impl>()) {
  xmlResetLastError();
  impl_->document.reset(xmlReadMemory(aUtf8.data(), static_cast<int>(aUtf8.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR |
                                          XML_PARSE_NOWARNING));
  if (!impl_->document)
    throw Exception(lastErrorText(u"XML inválido"));
  if (impl_->document->intSubset)
    throw Exception(u"Documento com DOCTYPE não é aceito");
  if (!documentElement())
    throw Exception(u"Documento XML sem elemento raiz");
}

SignerDocument::~SignerDocument() = default;

_xmlNode* SignerDocument::documentElement() const {
  return xmlDocGetRootElement(impl_->document.get());
}

_xmlNode* SignerDocument::selectElement(const std::string& aXPath) const {
  XPathContextPtr context(xmlXPathNewContext(impl_->document.get()));
  if (!context)
    throw std::bad_alloc();
  context->node = documentElement();
  xmlResetLastError();
  XPathObjectPtr result(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(aXPath.c_str()), context.get()));
  if (!result)
    throw Exception(lastErrorText(u"Expressão XPath inválida"));
  if (result->type != XPATH_NODESET || !result->nodesetval)
    return nullptr;
  for (int index = 0; index < result->nodesetval->nodeNr; ++index)
    if (xmlNode* node = result->nodesetval->nodeTab[index]; node->type == XML_ELEMENT_NODE)
      return node;
  return nullptr;
}

_xmlNode* SignerDocument::parentElementOf(_xmlNode* aNode) const {
  xmlNode* parent = aNode ? aNode->parent : nullptr;
  if (!parent || parent->type != XML_ELEMENT_NODE)
    return documentElement();
  return parent;
}

} // namespace nvs::detail
