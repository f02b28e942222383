// Product XML: the written layout, escaping, reading into a structure, list items and the round trip.
#include "lib/product/nbProductXml.h"

#include "ProductTestKit.h"
#include "support/TempDir.h"

namespace nvs {
namespace {

using test::kNotaXsd;
using test::MakeProduct;
using test::Outcome;

class ProductXmlTest : public test::ProductModelTest {
protected:
  // The static_cast assumes that the nota built by the kit holds a product list under "Itens". No
  // check is made.
  static TnbProductList& itens(TnbProduct& aNota) {
    return static_cast<TnbProductList&>(aNota.GetItems(u"Itens"));
  }
};

// An empty string, an ignored element that has a value, and an ignored object all write nothing,
// so only the wrapper tags and their CRLF line ends remain.
TEST_F(ProductXmlTest, WritesOneLinePerValueInsideNamedWrappers) {
  auto product = MakeProduct(u"Nota");
  product->CreateElement(u"PT_String", u"vazio");
  product->CreateElement(u"PT_String", u"ignorado").element->SetAsString(u"x");
  product->GetItems(u"ignorado").SetIgnore(true);
  product->CreateElement(u"PT_Object", u"ignoradoSemTexto").element->SetIgnore(true); // IsEmpty not asked
  EXPECT_EQ(product->AsXML(), u"<Nota>\r\n</Nota>\r\n");

  auto full =
      test::MakeNota(); // integer 0 is written, an empty nested product too, a list without items is not
  EXPECT_EQ(full->AsXML(), u"<Nota>\r\n<numero>0</numero>\r\n<Emit>\r\n</Emit>\r\n</Nota>\r\n");
  full->GetItems(u"numero").SetAsInteger(5);
  static_cast<TnbProduct&>(full->GetItems(u"Emit")).GetItems(u"nome").SetAsString(u"X");
  EXPECT_EQ(full->AsXML(),
            u"<Nota>\r\n<numero>5</numero>\r\n<Emit>\r\n<nome>X</nome>\r\n</Emit>\r\n</Nota>\r\n");

  // A non-ignored object part has no string form, so AsXML throws. The message names the element
  // and its class.
  product->CreateElement(u"PT_Object", u"anexo");
  EXPECT_EQ(
      Outcome([&] { return product->AsXML(); }),
      u"EnbElementConversionException: o Elemento anexo:TnbObjectPart não pode ser convertido para String");
}

// Escaping replaces the five XML special characters, including the ampersand of an existing
// "&amp;", which becomes "&amp;amp;". A value that is one CDATA section, even with spaces around
// it, passes unchanged. When markup sits between two sections, the whole text is escaped.
TEST_F(ProductXmlTest, EscapesAndDecodesEntities) {
  struct Case {
    const char16_t* value;
    const char16_t* escaped;
  };
  const Case escapes[] = {
      {u"", u""},
      {u"<a & \"b\" 'c'>", u"&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"},
      {u"&amp;", u"&amp;amp;"},
      {u"  <![CDATA[a<b & c]]>  ", u"  <![CDATA[a<b & c]]>  "},
      {u"<![CDATA[]]>", u"<![CDATA[]]>"},
      {u"<![CDATA[x]]><evil/><![CDATA[y]]>", u"&lt;![CDATA[x]]&gt;&lt;evil/&gt;&lt;![CDATA[y]]&gt;"},
  };
  for (const Case& c : escapes) {
    SCOPED_TRACE(StringToUtf8(c.value));
    EXPECT_EQ(EscapeXmlValue(c.value), c.escaped);
  }
  // Decoding handles only the five lowercase named entities, and only once: "&amp;lt;" yields
  // "&lt;", not "<". Uppercase, numeric and unterminated forms stay as written, and so does text
  // inside CDATA.
  const Case decodes[] = {
      {u"&amp;lt;", u"&lt;"},
      {u"&lt;&gt;&quot;&apos;", u"<>\"'"},
      {u"&AMP;", u"&AMP;"},
      {u"a&", u"a&"},
      {u"&#65; &x", u"&#65; &x"},
      {u"<![CDATA[&amp;]]>", u"<![CDATA[&amp;]]>"},
      {u"", u""},
  };
  for (const Case& c : decodes) {
    SCOPED_TRACE(StringToUtf8(c.value));
    EXPECT_EQ(DecodeXmlEntities(c.value), c.escaped);
  }
}

// The values are chosen to stress escaping: a negative number, every special character plus a
// literal "&amp;", a CDATA value holding "<", and list items with a float.
TEST_F(ProductXmlTest, RoundTripRestoresEveryValue) {
  auto source = test::MakeNota();
  source->GetItems(u"numero").SetAsInteger(-12);
  source->GetItems(u"obs").SetAsString(u"a < b & \"c\" 'd' &amp; ação");
  static_cast<TnbProduct&>(source->GetItems(u"Emit")).GetItems(u"nome").SetAsString(u"<![CDATA[Loja <1>]]>");
  itens(*source).LoadFromXSD(kNotaXsd, u"Itens", u"Item"); // what the first read would do
  for (const char16_t* code : {u"A", u"B"}) {
    TnbProduct& item = itens(*source).GetItems(itens(*source).AddProduct());
    item.GetItems(u"codigo").SetAsString(code);
    item.GetItems(u"valor").SetAsFloat(1.5);
  }
  const String xml = source->AsXML();
  // Prototype copies the structure without values, so the target starts empty. Identical rewritten
  // XML then shows that reading restored every value.
  auto target = ComponentAs<TnbProduct>(source->Prototype());
  target->SetAsXML(xml);
  EXPECT_EQ(target->AsXML(), xml);
  EXPECT_EQ(target->GetItems(u"obs").AsString(), u"a < b & \"c\" 'd' &amp; ação");
  EXPECT_EQ(static_cast<TnbProduct&>(target->GetItems(u"Emit")).GetItems(u"nome").AsString(),
            u"<![CDATA[Loja <1>]]>");
  EXPECT_EQ(itens(*target).Count(), 2);
  EXPECT_EQ(itens(*target).GetItems(1).GetItems(u"valor").AsFloat(), 1.5);
}

TEST_F(ProductXmlTest, ReadingListsRefillsItemsAndAddsOnlyBeyondThem) {
  auto product = test::MakeNota();
  const String two =
      u"<Nota><Itens><Item><codigo>A</codigo></Item><Item><codigo>B</codigo></Item></Itens></Nota>";
  const String three = u"<Nota><Itens><Item><codigo>C</codigo></Item><Item><codigo>D</codigo></Item>"
                       u"<Item><codigo>E</codigo></Item></Itens></Nota>";
  product->SetAsXML(two);
  TnbProductList& list = itens(*product);
  // Reading a list gives it the nota's schema, the complex type name "Itens" and the item name
  // "Item".
  EXPECT_EQ(list.XSD(), kNotaXsd);
  EXPECT_EQ(list.ComplexTypeName(), u"Itens");
  EXPECT_EQ(list.ItensName(), u"Item");
  // The address of the first item is kept. After three items are read into a list that already
  // holds two, the first product is the same object, and its values are replaced in place.
  TnbProduct* firstItem = &list.GetItems(0);
  product->SetAsXML(three);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(&list.GetItems(0), firstItem);
  String codes;
  for (int i = 0; i < list.Count(); ++i)
    codes += list.GetItems(i).GetItems(u"codigo").AsString();
  EXPECT_EQ(codes, u"CDE");
}

// Each case starts from a fresh nota. A failure stops reading at the offending node, and values
// read before it stay, so numero keeps the value that came first, or 0 when the text does not
// parse as XML.
TEST_F(ProductXmlTest, ReadsFromTheRootElementAndStopsAtTheFirstFailure) {
  struct Case {
    const char* what;
    const char16_t* xml;
    const char16_t* outcome;
    const char16_t* numero;
  };
  const Case cases[] = {
      {"leading declaration and comment",
       u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<!-- n -->"
       u"<Nota><numero>5</numero></Nota>",
       u"", u"5"},
      {"root name not compared", u"  <Outra><NUMERO> 7 </NUMERO></Outra>  ", u"", u"7"},
      {"entities decoded once", u"<Nota><obs>&amp;amp;</obs><numero>1</numero></Nota>", u"", u"1"},
      {"comment inside", u"<Nota><numero>5</numero><!-- x --></Nota>",
       u"EnbItemNotFoundException: Item [#comment] não foi encontrado", u"5"},
      {"mixed text", u"<Nota><numero>6</numero>solto</Nota>",
       u"EnbItemNotFoundException: Item [#text] não foi encontrado", u"6"},
      {"unknown element", u"<Nota><numero>8</numero><nada/></Nota>",
       u"EnbItemNotFoundException: Item [nada] não foi encontrado", u"8"},
      {"bad float", u"<Nota><numero>9</numero><Itens><Item><valor>x1</valor></Item></Itens></Nota>",
       u"EConvertError: 'x1' is not a valid floating point value", u"9"},
      {"not XML", u" <Nota><numero>", u"EnvsException: Xml do produto Inválido:  <Nota><numero>.", u"0"},
      {"empty", u"", u"EnvsException: Xml do produto Inválido: .", u"0"},
      {"a DTD is refused", u"<!DOCTYPE Nota [<!ENTITY e \"5\">]><Nota><numero>&e;</numero></Nota>",
       u"EnvsException: Xml do produto Inválido: <!DOCTYPE Nota [<!ENTITY e "
       u"\"5\">]><Nota><numero>&e;</numero></Nota>.",
       u"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto product = test::MakeNota();
    EXPECT_EQ(Outcome([&] {
                product->SetAsXML(c.xml);
                return String();
              }),
              c.outcome);
    EXPECT_EQ(product->GetItems(u"numero").AsString(), c.numero);
  }
  // Here obs itself is checked: each entity is decoded once, so "&amp;amp;" becomes "&amp;" and
  // "&amp;lt;" becomes "&lt;".
  auto product = test::MakeNota();
  product->SetAsXML(u"<Nota><obs>&amp;amp; &amp;lt;</obs></Nota>");
  EXPECT_EQ(product->GetItems(u"obs").AsString(), u"&amp; &lt;");
}

// When the argument names a file, SetAsXML parses that file's text, not the string itself.
TEST_F(ProductXmlTest, ReadsTheTextOfAFileItNames) {
  test::TempDir dir;
  const auto path = dir / "nota.xml";
  test::WriteFileBytes(path, "<Nota><numero>42</numero><obs>a\r\nb</obs></Nota>");
  auto product = test::MakeNota();
  product->SetAsXML(Utf8ToString(path.string()));
  EXPECT_EQ(product->GetItems(u"numero").AsInteger(), 42);
  // The CRLF written into the file comes back as "a\nb".
  EXPECT_EQ(product->GetItems(u"obs").AsString(), u"a\nb"); // XML line ends arrive as LF
}

} // namespace
} // namespace nvs
