// The utility engine: its fields, the shared UTF-8 steps and the XML operations. Every XML operation is a
// thin step over core's document cache, XPath object, validators and text routines.
#include "lib/service/nvsGovMainUtils.h"

#include "lib/core/nvsCache.h"
#include "lib/core/nvsCodecs.h"
#include "lib/core/nvsEscUn.h"
#include "lib/core/nvsFiles.h"
#include "lib/core/nvsXml.h"

#include <array>

namespace nvs {

namespace {

// A copy of the pre-added document of exactly aXml, or a fresh parse, with the namespace declarations
// given (kept by a pre-added document for the queries after).
std::unique_ptr<TnvsXPath> documentOf(const String& aXml, const String& aNamespace) {
  std::unique_ptr<TnvsXPath> xpath = CacheInstance().CreateXPathByXml(aXml, /*aPreAdded=*/true);
  if (!aNamespace.empty())
    xpath->AddNameSpace(aNamespace);
  return xpath;
}

// The document element, or no node.
XmlNode documentElementOf(const String& aXml, const String& aNamespace) {
  std::unique_ptr<TnvsXPath> xpath = documentOf(aXml, aNamespace);
  return xpath->SelectSingleNode(u"*") ? xpath->SelectedNode() : XmlNode();
}

String textOrXml(const XmlNode& aNode, bool aTextContent) {
  return aTextContent ? NodeText(aNode) : NodeXml(aNode);
}

// Removes non-overlapping pairs of adjacent blanks, pass after pass, until no pair is left: an even run
// disappears, an odd run leaves one blank.
String withoutBlankPairs(String aText) {
  for (;;) {
    const String collapsed = StringReplace(aText, u"  ", u"");
    if (collapsed.size() == aText.size())
      return collapsed;
    aText = collapsed;
  }
}

// The entity names after which an "&" stays as it is (case-sensitive, each with its ";").
constexpr std::array<StringView, 33> kKeptEntities{
    u"amp;",    u"lt;",    u"gt;",    u"quot;",   u"apos;", u"sect;",   u"para;",  u"fnof;",  u"dollar;",
    u"commat;", u"uml;",   u"ordf;",  u"hyphen;", u"ordm;", u"prime;",  u"Prime;", u"quest;", u"semi;",
    u"colon;",  u"sol;",   u"ast;",   u"lpar;",   u"rpar;", u"percnt;", u"deg;",   u"lsquo;", u"rsquo;",
    u"sbquo;",  u"ldquo;", u"rdquo;", u"bdquo;",  u"auml;", u"fnof;",
};

// What follows an "&" keeps it: one of the names above, or "#" (a numeric reference, digits or not).
bool startsKeptReference(StringView aRest) {
  if (aRest.starts_with(u'#'))
    return true;
  for (StringView name : kKeptEntities)
    if (aRest.starts_with(name))
      return true;
  return false;
}

} // namespace

TnvsGovMainUtils::TnvsGovMainUtils() : FXPathNodes(std::make_shared<platform::com::VectorStringList>()) {}

// ---- Shared UTF-8 steps

bool TnvsGovMainUtils::IsUtf8Text(StringView aText) {
  return nvs::IsUtf8Text(aText);
}

String TnvsGovMainUtils::RepairUtf8(StringView aText) {
  return nvs::RepairUtf8(aText);
}

// ---- XML and XPath

bool TnvsGovMainUtils::XPathSelectSingleNode(const String& aXml, const String& aXpath, String& aValue,
                                             const String& aNamespace, bool aTextContent) {
  aValue.clear();
  std::unique_ptr<TnvsXPath> xpath = documentOf(aXml, aNamespace);
  if (!xpath->SelectSingleNode(aXpath))
    return false;
  aValue = textOrXml(xpath->SelectedNode(), aTextContent);
  return true;
}

bool TnvsGovMainUtils::XPathSelectNodes(const String& aXml, const String& aXpath, const String& aNamespace,
                                        bool aTextContent) {
  FXPathNodes->clear(); // also what a view handed out earlier shows
  std::unique_ptr<TnvsXPath> xpath = documentOf(aXml, aNamespace);
  if (!xpath->SelectNodes(aXpath))
    return false;
  for (const XmlNode& node : xpath->SelectedNodes()) {
    if (!aTextContent) {
      FXPathNodes->add(NodeXml(node));
      continue;
    }
    for (const XmlNode& child : node.children())
      FXPathNodes->add(NodeXml(child));
  }
  return true;
}

String TnvsGovMainUtils::GetNodeBaseName(const String& aXml, const String& aNamespace) {
  const XmlNode root = documentElementOf(aXml, aNamespace);
  return root ? NodeBaseName(root) : String();
}

String TnvsGovMainUtils::GetNodeNamespaceURI(const String& aXml) {
  const XmlNode root = documentElementOf(aXml, {});
  return root ? NodeNamespaceURI(root) : String();
}

String TnvsGovMainUtils::GetXMLNamespace(const String& aXml) {
  return GetNodeNamespaceURI(aXml);
}

String TnvsGovMainUtils::GetXMLAttributeByIndex(const String& aXml, const String& aNamespace,
                                                int32_t aIndex) {
  const XmlNode root = documentElementOf(aXml, aNamespace);
  if (!root || aIndex < 0)
    return {};
  const std::vector<platform::xml::XmlAttribute> attributes = root.attributes();
  if (static_cast<std::size_t>(aIndex) >= attributes.size())
    return {};
  return Utf8ToString(attributes[static_cast<std::size_t>(aIndex)].value);
}

void TnvsGovMainUtils::PreAddXPathCache(const String& aXml) {
  CacheInstance().PreAddXPathCache(aXml);
}

void TnvsGovMainUtils::RemovePreAddedXPathCache(const String& aXml) {
  CacheInstance().RemovePreAddedXPathCache(aXml);
}

// The validators write their error lines into FValidatorErrors however they end, failure included.
String TnvsGovMainUtils::ValidateSchema(const String& aXml, const String& aURI, const String& aXsdFileName) {
  FValidatorErrors.clear();
  ValidateXmlBySchemaFile(aXml, aURI, ExpandAppPath(aXsdFileName), FValidatorErrors);
  return {};
}

String TnvsGovMainUtils::ValidateSchemaByDirectory(const String& aXml, const String& aSchemaDirectory) {
  FValidatorErrors.clear();
  ValidateXmlBySchemaFolder(aXml, ExpandAppPath(aSchemaDirectory), FValidatorErrors);
  return {};
}

bool TnvsGovMainUtils::IsValidXml(const String& aXml) {
  return IsXmlWellFormed(aXml);
}

String TnvsGovMainUtils::GetValueTag(const String& aTag, const String& aXml, const String& aParentTag,
                                     int32_t aIndex) {
  if (IsValidXml(aXml))
    return GetElementValueByLocalName(aTag, aXml, aParentTag, aIndex);
  if (!aParentTag.empty())
    return GetNestedTagText(aParentTag, aTag, aXml);
  return GetTagText(aTag, aXml);
}

bool TnvsGovMainUtils::CompareDigValLogs(const String& aXmlEnvio, const String& aXmlInfProt) {
  return SameDigestValue(aXmlEnvio, aXmlInfProt);
}

String TnvsGovMainUtils::CleanXml(const String& aXml, bool aIsSigned) {
  String s = aXml;
  if (aIsSigned) {
    CollapseElementSpaces(u"KeyInfo", s);
    CollapseElementSpaces(u"SignatureValue", s);
  }
  constexpr StringView kDeclaration = u"<?xml version=\"1.0\"?>";
  if (const std::size_t at = s.find(kDeclaration); at != String::npos)
    s.erase(at, kDeclaration.size());
  return StringReplace(s, u"\r\n", u"");
}

// A text of blanks only is left alone like the empty text: collapsing it would take the blank pairs out of
// every value in the document.
void TnvsGovMainUtils::CollapseElementSpaces(const String& aName, String& aXml) {
  const String old = GetElementValueByLocalName(aName, aXml, {}, 0);
  if (Trim(old).empty())
    return;
  aXml = StringReplace(aXml, old, withoutBlankPairs(old), /*aIgnoreCase=*/true);
}

String TnvsGovMainUtils::CompressXml(const String& aXml) {
  return CompactXml(aXml);
}

String TnvsGovMainUtils::ReformatXML(const String& aXml) {
  return FormatXmlText(aXml);
}

String TnvsGovMainUtils::Escape(const String& aXml) {
  String text = aXml;
  TnvsEscUn::escape(text);
  return StringReplace(text, u"&amp;quot;", u"&quot;");
}

String TnvsGovMainUtils::Unescape(const String& aXml) {
  String text = aXml;
  TnvsEscUn::unescape(text);
  return text;
}

String TnvsGovMainUtils::ReplaceAmpersandToEntity(const String& aText) {
  String out;
  out.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == u'&' && !startsKeptReference(StringView(aText).substr(i + 1)))
      out += u"&amp;";
    else
      out += aText[i];
  }
  return Trim(out);
}

} // namespace nvs
