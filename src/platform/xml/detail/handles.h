// Owning wrappers for the libxml2 handles of the xml layer, one alias per C type.
// Included only by the layer's own sources and by other platform layers that reach the raw tree.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>

#include <memory>

namespace nvs::platform::xml::detail {

template <auto Free> struct FreeFn {
  template <class T> void operator()(T* aPtr) const { Free(aPtr); }
};
template <class T, auto Free> using CPtr = std::unique_ptr<T, FreeFn<Free>>;

using XmlDocPtr = CPtr<xmlDoc, xmlFreeDoc>;
using ParserCtxtPtr = CPtr<xmlParserCtxt, xmlFreeParserCtxt>;
using XPathContextPtr = CPtr<xmlXPathContext, xmlXPathFreeContext>;
using XPathObjectPtr = CPtr<xmlXPathObject, xmlXPathFreeObject>;
using XPathCompExprPtr = CPtr<xmlXPathCompExpr, xmlXPathFreeCompExpr>;
using SchemaParserCtxtPtr = CPtr<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt>;
using SchemaPtr = CPtr<xmlSchema, xmlSchemaFree>;
using SchemaValidCtxtPtr = CPtr<xmlSchemaValidCtxt, xmlSchemaFreeValidCtxt>;
using UriPtr = CPtr<xmlURI, xmlFreeURI>;

/// xmlFree is a variable (a macro in threaded builds), so it cannot be a template argument.
struct XmlCharFree {
  void operator()(xmlChar* aText) const { xmlFree(aText); }
};
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;

} // namespace nvs::platform::xml::detail
