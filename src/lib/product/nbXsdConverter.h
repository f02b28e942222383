// Builds a product's elements from an XSD complex type: typed parts for simple elements, nested products for
// complex ones, product lists for types that repeat. The schema must bind the prefix "xs" and follow the
// convention that an element is named like its complex type.
#pragma once

#include "lib/core/nvsXml.h"
#include "lib/product/nbProducts.h"

namespace nvs {

/// "PT_String", "PT_Integer", ... for the XSD types of the model; "xs:xml" gives "PT_Xml", which no factory
/// knows. Anything else raises EnvsException "Invalid xsd type: %s".
String XsdTypeToPartType(const String& aXsdType);
/// The complex type named aName, else the inline complex type of the element named aName, else no node.
XmlNode FindComplexTypeNode(const String& aXsd, const String& aName);
/// The elements of the sequence of the complex type aTypeName (possibly none).
XmlNodeList GetSequenceElements(const String& aXsd, const String& aTypeName);
/// The node's own attribute aAttribute, else the first one of a descendant in document order, else "".
String GetNodeAttribute(const XmlNode& aNode, const String& aAttribute);
/// The node's XML text holds the tag "<xs:simpleType>" exactly.
bool IsSimpleTypeNode(const XmlNode& aNode);
/// Not a simple type, and either its type names a complex type of aXsd or its first child is one.
bool IsComplexElementNode(const String& aXsd, const XmlNode& aNode);
/// The text holds "unbounded" anywhere (an annotation included).
bool IsUnboundedNode(const String& aText);

/// The most elements of sequences one build from an XSD looks at (each made into a part, nested product or
/// list, or skipped by the cycle guard), and the deepest nesting of products below the one built. Each type
/// is built again wherever it is used, so a small schema can ask for millions. The largest NF-e type would
/// make 889 elements, 6 levels deep. Each element looked at costs a few lookups of types already searched
/// for (the first lookup of a type searches for it) and each nested product a search of its sequence; a
/// search walks the whole schema, so a refused build costs at most a few walks of the schema per element.
inline constexpr int kMaxXsdProductElements = 10000;
inline constexpr int kMaxXsdProductDepth = 100;

/// Adds to aProduct the elements of the complex type found by aProduct's Name.
void LoadProductFromXsd(const String& aXsd, TnbProduct& aProduct, const String& aComplexTypeName);
/// One build step: with aTarget, fills it; without, makes the nested product (or list) of element aName in
/// aParent and fills that. Fails with EnvsException "ComplexType name %s not found" when aName finds no
/// complex type; what was built before a failure stays. Stops before going past either bound (a made or
/// skipped element counting as one) with
/// EnvsException "Produto do tipo %s excede o limite de %d elementos do XSD." (or "... de %d níveis ..."),
/// naming the type the build started from.
void BuildProductFromXsd(const String& aXsd, const String& aName, const String& aTypeName,
                         TnbProduct* aTarget, TnbProduct* aParent);

} // namespace nvs
