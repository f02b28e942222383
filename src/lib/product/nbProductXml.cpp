// Product XML written directly as text, and read through the xml layer's DOM.
#include "lib/product/nbProductXml.h"

#include "base/nvsFormat.h"

namespace nvs {

namespace {

// Markers of a CDATA section, also put back around text read from one.
constexpr StringView kCDataOpen = u"<![CDATA[";
constexpr StringView kCDataClose = u"]]>";

// A value that is one whole CDATA section once trimmed. A "]]>" inside would end the section early and let
// the rest through as markup, so such a value is ordinary text.
bool isWholeCData(const String& aValue) {
  const String trimmed = Trim(aValue);
  // The length check keeps the markers from overlapping: the shortest accepted text,
  // "<![CDATA[]]>", has twelve characters.
  if (trimmed.size() < kCDataOpen.size() + kCDataClose.size() || !trimmed.starts_with(kCDataOpen) ||
      !trimmed.ends_with(kCDataClose))
    return false;
  const StringView inside =
      StringView(trimmed).substr(kCDataOpen.size(), trimmed.size() - kCDataOpen.size() - kCDataClose.size());
  // Example: "<![CDATA[a<b]]>" passes; "<![CDATA[x]]>y]]>" fails, as its inside holds a "]]>".
  return inside.find(kCDataClose) == StringView::npos;
}

String wrap(const String& aName, const String& aContent) {
  // Both tags end in CR LF, so nested content starts on its own line.
  return Format(u"<%s%s>\r\n%s</%s>\r\n", {aName, String(), aContent, aName});
}

String valueOf(const XmlNode& aNode) {
  const XmlNode first = aNode.firstChild();
  const String text = NodeText(aNode);
  // Putting the markers back keeps the whole-CDATA form, which EscapeXmlValue writes out
  // unchanged.
  if (first && first.kind() == platform::xml::NodeKind::CData)
    return String(kCDataOpen) + text + String(kCDataClose);
  return text;
}

struct Entity {
  StringView text;
  char16_t character;
};
// Each starts with "&" and none is a prefix of another, so the matching order changes no result.
constexpr Entity kEntities[] = {
    {u"&amp;", u'&'}, {u"&quot;", u'"'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&apos;", u'\''},
};

} // namespace

String ProductToXml(const TnbProduct& aProduct) {
  switch (aProduct.Kind()) {
  case TnbElementKind::ekObject:
    return wrap(aProduct.Name(), ElementsToXml(aProduct));
  case TnbElementKind::ekObjectList: {
    String content = ElementsToXml(aProduct);
    // A list-kind product whose class is not TnbProductList writes only its element lines.
    if (const auto* list = dynamic_cast<const TnbProductList*>(&aProduct)) {
      for (int i = 0; i < list->Count(); ++i)
        content += ProductToXml(list->GetItems(i));
    }
    return wrap(aProduct.Name(), content);
  }
  case TnbElementKind::ekNone:
  case TnbElementKind::ekInteger:
  case TnbElementKind::ekString:
  case TnbElementKind::ekFloat:
  case TnbElementKind::ekDateTime:
  case TnbElementKind::ekBoolean:
  case TnbElementKind::ekXML:
  case TnbElementKind::ekBinary:
  case TnbElementKind::ekMemo:
    break;
  }
  return String();
}

String ElementsToXml(const TnbProduct& aProduct) {
  String lines;
  const TnbElementList& elements = aProduct.ElementList();
  for (int i = 0; i < elements.Count(); ++i) {
    const TnbElement& element = *elements.GetValueOfIndex(i);
    if (const TnbProduct* nested = ProductOf(element)) {
      const auto* list = dynamic_cast<const TnbProductList*>(nested);
      // A list without items writes nothing; any other nested product is written even when its
      // values are all empty.
      if (!list || list->Count() > 0)
        lines += ProductToXml(*nested);
    } else if (!element.Ignore() && !element.IsEmpty()) {
      lines +=
          Format(u"<%s>%s</%s>\r\n", {element.Name(), EscapeXmlValue(element.AsString()), element.Name()});
    }
  }
  return lines;
}

String EscapeXmlValue(const String& aValue) {
  // Example: "A & B" becomes "A &amp; B"; a written "&lt;" becomes "&amp;lt;".
  if (aValue.empty() || isWholeCData(aValue))
    return aValue;
  String escaped;
  escaped.reserve(aValue.size());
  for (char16_t c : aValue) {
    switch (c) {
    case u'"':
      escaped += u"&quot;";
      break;
    case u'&':
      escaped += u"&amp;";
      break;
    case u'\'':
      escaped += u"&apos;";
      break;
    case u'<':
      escaped += u"&lt;";
      break;
    case u'>':
      escaped += u"&gt;";
      break;
    default:
      escaped.push_back(c);
      break;
    }
  }
  return escaped;
}

void XmlToProduct(const String& aXml, TnbProduct& aProduct) {
  platform::xml::XmlDocumentPtr document;
  try {
    // A parse error leaves document null; the message then quotes the text untrimmed.
    document = platform::xml::XmlDocument::parse(StringToUtf8(Trim(aXml)));
  } catch (const platform::xml::XmlError&) {
    // Reported below with the whole text, as the product's own error.
  }
  const XmlNode root = document ? document->documentElement() : XmlNode();
  if (!root)
    throw EnvsException::CreateFmt(u"Xml do produto Inválido: %s.", {aXml});
  // From the root element: a declaration, comment or instruction before it is not the product.
  XmlNodeToProduct(root, aProduct, &aProduct);
}

void XmlNodeToProduct(const XmlNode& aNode, TnbProduct& aProduct, const TnbProduct* aRoot) {
  const TnbProduct& root = aRoot ? *aRoot : aProduct;
  auto* list =
      aProduct.Kind() == TnbElementKind::ekObjectList ? dynamic_cast<TnbProductList*>(&aProduct) : nullptr;
  const XmlNodeList children = aNode.children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    const XmlNode& child = children[i];
    // Blank text between elements is gone after parsing, except under xml:space="preserve".
    if (child.kind() == platform::xml::NodeKind::Text && Trim(NodeText(child)).empty())
      continue;
    if (list) {
      // The first child read into a list without XSD loads its structure from the root's XSD, with
      // the list's name as complex type and the child's tag as item type.
      if (list->XSD().empty())
        list->LoadFromXSD(root.XSD(), list->Name(), NodeName(child));
      // i counts every child, skipped blank text included. Example: with two items, children at
      // positions 0 and 1 fill items 0 and 1; one at position 2 appends an item through
      // AddProduct.
      const int index = static_cast<int>(i) > list->Count() - 1 ? list->AddProduct() : static_cast<int>(i);
      XmlNodeToProduct(child, list->GetItems(index), &root);
      continue;
    }
    // A tag naming no element of aProduct raises here, keeping the values set so far.
    TnbElement& element = aProduct.GetItems(NodeName(child));
    if (TnbProduct* nested = ProductOf(element)) {
      XmlNodeToProduct(child, *nested, &root);
    } else {
      // The parser has decoded the entities once; a second pass would turn a written "&amp;lt;" into "<".
      element.SetAsString(valueOf(child));
    }
  }
}

String DecodeXmlEntities(const String& aValue) {
  if (aValue.empty() || isWholeCData(aValue))
    return aValue;
  String decoded;
  decoded.reserve(aValue.size());
  for (std::size_t i = 0; i < aValue.size();) {
    if (aValue[i] == u'&') {
      // Example: "a&lt;b&x" gives "a<b&x": "&lt;" steps four, the bare "&" one.
      i += DecodeEntityAt(aValue, i, decoded);
    } else {
      decoded.push_back(aValue[i++]);
    }
  }
  return decoded;
}

std::size_t DecodeEntityAt(const String& aValue, std::size_t aAt, String& aOut) {
  const StringView rest = StringView(aValue).substr(aAt);
  for (const Entity& entity : kEntities) {
    if (rest.starts_with(entity.text)) {
      aOut.push_back(entity.character);
      return entity.text.size();
    }
  }
  // No entity matched: only the "&" is consumed, so what follows is read as text.
  aOut.push_back(u'&');
  return 1;
}

} // namespace nvs
