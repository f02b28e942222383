// The XSD converter: XPath over the cached schema document, one build step per complex type, recursion into
// complex elements guarded against types that contain themselves and bounded in size and depth.
#include "lib/product/nbXsdConverter.h"

#include "base/nvsFormat.h"
#include "lib/core/nvsCache.h"
#include "lib/product/nbComponentFactory.h"

#include <algorithm>
#include <map>
#include <vector>

namespace nvs {

namespace {

constexpr const char16_t* kXsNamespace = u"xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";

struct XsdTypeRow {
  const char16_t* xsdType;
  const char16_t* partType;
};
constexpr XsdTypeRow kXsdTypes[] = {
    {u"xs:string", u"PT_String"}, {u"xs:short", u"PT_String"},    {u"xs:long", u"PT_Integer"},
    {u"xs:int", u"PT_Integer"},   {u"xs:integer", u"PT_Integer"}, {u"xs:dateTime", u"PT_DateTime"},
    {u"xs:date", u"PT_DateTime"}, {u"xs:boolean", u"PT_Boolean"}, {u"xs:double", u"PT_Float"},
    {u"xs:decimal", u"PT_Float"}, {u"xs:xml", u"PT_Xml"},
};

// A copy of the cached schema document with the xs prefix declared.
std::unique_ptr<TnvsXPath> schemaXPath(const String& aXsd) {
  auto xpath = CacheInstance().CreateXPathByXml(aXsd);
  xpath->AddNameSpace(kXsNamespace);
  return xpath;
}

XmlNode findComplexType(TnvsXPath& aSchema, const String& aName) {
  if (aSchema.SelectSingleNode(Format(u"//xs:complexType[@name=\"%s\"]", {aName})) ||
      aSchema.SelectSingleNode(Format(u"//xs:element[@name=\"%s\"]/xs:complexType", {aName})))
    return aSchema.SelectedNode();
  return XmlNode();
}

XmlNodeList sequenceElements(TnvsXPath& aSchema, const String& aTypeName) {
  aSchema.SelectNodes(Format(u"//xs:complexType[@name=\"%s\"]/xs:sequence/xs:element", {aTypeName}));
  return aSchema.SelectedNodes();
}

XmlNode ownAttribute(const XmlNode& aNode, const std::string& aName) {
  return aNode.kind() == platform::xml::NodeKind::Element ? aNode.attributeNode(aName) : XmlNode();
}

// The attribute of aNode or of its first descendant that has one, in document order ("//@name" over the
// node's own text).
XmlNode firstAttribute(const XmlNode& aNode, const std::string& aName) {
  if (XmlNode own = ownAttribute(aNode, aName))
    return own;
  for (const XmlNode& child : aNode.children()) {
    if (XmlNode found = firstAttribute(child, aName))
      return found;
  }
  return XmlNode();
}

// One nested build on the current path: element name, type name and the name of the product it goes into.
// The same three again below themselves would rebuild the same product forever.
struct NestedStep {
  String name;
  String type;
  String parent;
  bool operator==(const NestedStep&) const = default;
};

// Not a simple type, and either its type names a complex type (as aFindComplexType finds it) or its first
// child is one.
template <typename FindComplexType>
bool isComplexElement(const XmlNode& aNode, FindComplexType&& aFindComplexType) {
  if (IsSimpleTypeNode(aNode))
    return false;
  if (aFindComplexType(GetNodeAttribute(aNode, u"type")))
    return true;
  const XmlNode first = aNode.firstChild();
  if (!first)
    return false;
  const String firstXml = NodeXml(first);
  return firstXml.starts_with(u"<xs:complexType") || firstXml.starts_with(u"<xs:complexContent");
}

// What one build has gone through so far, checked before each element of a sequence is looked at, whether
// it is then made or skipped: a schema whose types each use several types of the next level asks for a
// number of elements that grows exponentially with its length, and one whose types each hold many
// elements the cycle guard skips makes few but still looks at every one.
class BuildState {
public:
  BuildState(const String& aXsd, String aRootType)
      : schema_(schemaXPath(aXsd)), rootType_(std::move(aRootType)) {}

  bool onPath(const NestedStep& aStep) const {
    return std::find(path_.begin(), path_.end(), aStep) != path_.end();
  }
  void enter(NestedStep aStep) {
    if (static_cast<int>(path_.size()) >= kMaxXsdProductDepth)
      throw EnvsException::CreateFmt(u"Produto do tipo %s excede o limite de %d níveis do XSD.",
                                     {rootType_, kMaxXsdProductDepth});
    path_.push_back(std::move(aStep));
  }
  void leave() { path_.pop_back(); }
  // The schema does not change during a build, and the same few types are asked for at every element that
  // uses them: each is searched for once, since a search walks the whole schema.
  XmlNode complexType(const String& aName) {
    auto found = complexTypes_.find(aName);
    if (found == complexTypes_.end())
      found = complexTypes_.emplace(aName, findComplexType(*schema_, aName)).first;
    return found->second;
  }
  XmlNodeList sequenceOf(const String& aTypeName) { return sequenceElements(*schema_, aTypeName); }
  // Called before an element is looked at, so that nothing past the bound is ever built.
  void countElement() {
    if (elements_ >= kMaxXsdProductElements)
      throw EnvsException::CreateFmt(u"Produto do tipo %s excede o limite de %d elementos do XSD.",
                                     {rootType_, kMaxXsdProductElements});
    ++elements_;
  }

private:
  // Looked up in the schema cache once: a lookup compares the whole schema text.
  std::unique_ptr<TnvsXPath> schema_;
  String rootType_;
  std::vector<NestedStep> path_;
  std::map<String, XmlNode> complexTypes_;
  int elements_ = 0;
};

void buildStep(const String& aName, String aTypeName, TnbProduct* aTarget, TnbProduct* aParent,
               BuildState& aState) {
  if (aTypeName.empty())
    aTypeName = aName;
  // Looked up by the element's name: the schemas follow the convention element name = type name.
  const XmlNode node = aState.complexType(aName);
  if (!node)
    throw EnvsException::CreateFmt(u"ComplexType name %s not found", {aTypeName});
  const String nodeXml = NodeXml(node);
  if (!aTarget) {
    if (IsUnboundedNode(nodeXml)) {
      // Its structure comes with the first XML read into it.
      if (aParent->Kind() != TnbElementKind::ekObjectList)
        aParent->AddElement(
            aName, ComponentAs<TnbElement>(NorvaBoxFactory().CreateComponent(u"PD_ProductList", aName)));
      return;
    }
    auto nested = ComponentAs<TnbProduct>(NorvaBoxFactory().CreateComponent(u"PD_Product", aTypeName));
    aTarget = nested.get();
    aParent->AddElement(aName, std::move(nested));
  }
  const XmlNodeList elements = aState.sequenceOf(aTypeName);
  // A type that mentions its parent's name keeps none of its complex elements: it would nest itself.
  const bool referencesParentType = aParent && Contains(nodeXml, aParent->Name());
  for (const XmlNode& element : elements) {
    if (aTarget->Kind() == TnbElementKind::ekObjectList)
      break;
    aState.countElement();
    if (isComplexElement(element, [&](const String& aType) { return aState.complexType(aType); })) {
      NestedStep step{GetNodeAttribute(element, u"name"), GetNodeAttribute(element, u"type"),
                      aTarget->Name()};
      if (referencesParentType || aState.onPath(step))
        continue;
      aState.enter(step);
      buildStep(step.name, step.type, nullptr, aTarget, aState);
      aState.leave();
    } else {
      const char16_t* typeAttribute = IsSimpleTypeNode(element) ? u"base" : u"type";
      // A part under a name already present is not added, and the new one is freed with the result.
      aTarget->CreateElement(XsdTypeToPartType(GetNodeAttribute(element, typeAttribute)),
                             GetNodeAttribute(element, u"name"));
    }
  }
}

} // namespace

String XsdTypeToPartType(const String& aXsdType) {
  for (const XsdTypeRow& row : kXsdTypes) {
    if (aXsdType == row.xsdType)
      return row.partType;
  }
  throw EnvsException::CreateFmt(u"Invalid xsd type: %s", {aXsdType});
}

XmlNode FindComplexTypeNode(const String& aXsd, const String& aName) {
  return findComplexType(*schemaXPath(aXsd), aName);
}

XmlNodeList GetSequenceElements(const String& aXsd, const String& aTypeName) {
  return sequenceElements(*schemaXPath(aXsd), aTypeName);
}

String GetNodeAttribute(const XmlNode& aNode, const String& aAttribute) {
  const XmlNode attribute = firstAttribute(aNode, StringToUtf8(aAttribute));
  return attribute ? Utf8ToString(attribute.value()) : String();
}

bool IsSimpleTypeNode(const XmlNode& aNode) {
  return Contains(NodeXml(aNode), u"<xs:simpleType>");
}

bool IsComplexElementNode(const String& aXsd, const XmlNode& aNode) {
  return isComplexElement(aNode, [&](const String& aType) { return FindComplexTypeNode(aXsd, aType); });
}

bool IsUnboundedNode(const String& aText) {
  return Contains(aText, u"unbounded");
}

void LoadProductFromXsd(const String& aXsd, TnbProduct& aProduct, const String& aComplexTypeName) {
  BuildProductFromXsd(aXsd, aProduct.Name(), aComplexTypeName, &aProduct, nullptr);
}

void BuildProductFromXsd(const String& aXsd, const String& aName, const String& aTypeName,
                         TnbProduct* aTarget, TnbProduct* aParent) {
  BuildState state(aXsd, aTypeName.empty() ? aName : aTypeName);
  if (!aTarget)
    state.countElement(); // the nested product made in aParent
  buildStep(aName, aTypeName, aTarget, aParent, state);
}

} // namespace nvs
