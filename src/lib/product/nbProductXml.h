// Product XML: a product as plain XML named after its components (CR LF after every line, no declaration,
// attributes or namespaces), and the values of a product filled from such a text.
#pragma once

#include "lib/core/nvsXml.h"
#include "lib/product/nbProducts.h"

namespace nvs {

/// A product (kind ekObject) or product list (ekObjectList) as XML; any other kind gives "".
String ProductToXml(const TnbProduct& aProduct);
/// The element lines of a product: nested products always (lists only with items), value parts unless
/// ignored or empty.
String ElementsToXml(const TnbProduct& aProduct);
/// The five XML special characters as entities (an "&" always, also before an entity). A value that is one
/// whole CDATA section passes unchanged.
String EscapeXmlValue(const String& aValue);
/// Fills aProduct's values from aXml, walking from the root element. A text that does not parse raises
/// EnvsException "Xml do produto Inválido: %s."; an element the product lacks raises
/// EnbItemNotFoundException. Values read before a failure stay.
void XmlToProduct(const String& aXml, TnbProduct& aProduct);
/// Fills aProduct from the children of aNode; a nested list met first time borrows aRoot's XSD (aProduct
/// when none is given).
void XmlNodeToProduct(const XmlNode& aNode, TnbProduct& aProduct, const TnbProduct* aRoot = nullptr);
/// "&amp;", "&quot;", "&lt;", "&gt;" and "&apos;" decoded (exact case); any other "&" stays. A whole CDATA
/// section passes unchanged.
String DecodeXmlEntities(const String& aValue);
/// Decodes the entity at aValue[aAt] (an "&") into aOut; returns the number of characters consumed.
std::size_t DecodeEntityAt(const String& aValue, std::size_t aAt, String& aOut);

} // namespace nvs
