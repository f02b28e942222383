// Products and product lists: element ownership, creation through the product's factory, the copies,
// the INI text and the items of lists.
#include "lib/product/nbComponentFactory.h"
#include "lib/product/nbProducts.h"

#include "ProductTestKit.h"

#include "lib/core/nvsCache.h"

#include <vector>

namespace nvs {
namespace {

using test::kNotaXsd;
using test::MakeProduct;
using test::Outcome;
using test::Shape;

// A text part that counts the living instances, to show that each is freed exactly once.
class CountedPart : public TnbStringPart {
  NB_COMPONENT_CLASS(CountedPart)
  CountedPart() { ++Alive; }
  ~CountedPart() override { --Alive; }
  // Alive is reset in SetUp, so each test counts from zero.
  static inline int Alive = 0;
};

// Not an element: a product cannot hold it.
class PlainComponent : public TnbComponent {
  NB_COMPONENT_CLASS(PlainComponent)
};

class ProductTest : public test::ProductModelTest {
protected:
  // Both test classes are registered in the NorvaBox factory under PT_Counted and PC_Plain, so
  // CreateElement can find them by type name.
  void SetUp() override {
    test::ProductModelTest::SetUp();
    NorvaBoxFactory().RegisterComponent(u"PT_Counted", ComponentClassOf<CountedPart>());
    NorvaBoxFactory().RegisterComponent(u"PC_Plain", ComponentClassOf<PlainComponent>());
    CountedPart::Alive = 0;
  }
  // The cache listener installed by a test captures that test's locals. Clearing it here stops it
  // from being called after the test ends.
  void TearDown() override {
    TnvsCache::SetOnCreate(nullptr);
    test::ProductModelTest::TearDown();
  }
};

// With an empty element name, the type name becomes the key, so "PT_Integer" is found as
// "pt_integer". When a key is taken, CreateElement still builds the element and hands it back
// through notAdded, which owns it, while the first element stays in place.
TEST_F(ProductTest, CreatesElementsThroughItsFactoryOncePerKey) {
  auto product = MakeProduct(u"Nota");
  const TnbCreatedElement byType = product->CreateElement(u"PT_Integer", u"");
  EXPECT_EQ(byType.element->Name(), u"PT_Integer");
  EXPECT_FALSE(byType.notAdded);
  EXPECT_EQ(&product->GetItems(u"pt_integer"), byType.element);

  const TnbCreatedElement first = product->CreateElement(u"PT_String", u"obs");
  const TnbCreatedElement second = product->CreateElement(u"PT_Float", u"OBS");
  EXPECT_EQ(String(second.element->ClassName()), u"TnbFloatPart"); // returned, not added
  EXPECT_EQ(second.notAdded.get(), second.element);
  EXPECT_EQ(&product->GetItems(u"obs"), first.element);
  EXPECT_EQ(Shape(*product), u"PT_Integer:TnbIntegerPart obs:TnbStringPart");

  // The factory type must make an element: a PC_Plain component fails the cast, and an
  // unregistered type gets the factory's own not-found error.
  EXPECT_EQ(Outcome([&] {
              product->CreateElement(u"PC_Plain", u"x");
              return String();
            }),
            u"EInvalidCast: Invalid class typecast");
  EXPECT_EQ(Outcome([&] {
              product->CreateElement(u"PT_Xml", u"x");
              return String();
            }),
            u"EnbException: Componente [PT_Xml] não encontrado na factory [NorvaBox].");
  TnbProduct loose; // made without a factory: its factory name finds none
  EXPECT_EQ(Outcome([&] {
              loose.CreateElement(u"PT_String", u"x");
              return String();
            }),
            u"EnbItemNotFoundException: Item [] não foi encontrado");
  EXPECT_EQ(Outcome([&] {
              product->GetItems(u"nada");
              return String();
            }),
            u"EnbItemNotFoundException: Item [nada] não foi encontrado");
}

TEST_F(ProductTest, FreesEachElementExactlyOnce) {
  {
    auto product = MakeProduct(u"P");
    product->CreateElement(u"PT_Counted", u"a");
    product->CreateElement(u"PT_Counted", u"b");
    product->CreateElement(u"PT_Counted", u"a"); // not added: freed with the result
    EXPECT_EQ(CountedPart::Alive, 2);
    // Clear frees every held element and empties ElementList. The element created after Clear is
    // freed by the product's destructor, which brings Alive back to 0.
    product->Clear();
    EXPECT_EQ(CountedPart::Alive, 0);
    EXPECT_EQ(product->ElementList().Count(), 0);
    product->CreateElement(u"PT_Counted", u"c");
  }
  EXPECT_EQ(CountedPart::Alive, 0);
}

// AsINI writes a [name] section per product and key=value lines joined by CRLF, with no break
// after the last. A nested product's section follows the parent's values, and the empty list gives
// only its header.
TEST_F(ProductTest, WritesIniSectionsWithoutListItemsOrTrailingBreak) {
  auto simple = MakeProduct(u"Nota");
  simple->CreateElement(u"PT_Integer", u"numero").element->SetAsInteger(5);
  simple->CreateElement(u"PT_String", u"obs");
  EXPECT_EQ(simple->AsINI(), u"[Nota]\r\nnumero=5\r\nobs=");

  auto full = test::MakeNota();
  static_cast<TnbProduct&>(full->GetItems(u"Emit")).GetItems(u"nome").SetAsString(u"Loja");
  EXPECT_EQ(full->AsINI(), u"[Nota]\r\nnumero=0\r\nobs=\r\n[Emit]\r\nnome=Loja\r\n[Itens]");

  // As with XML, an object part has no text, so the INI writer throws and names it.
  simple->CreateElement(u"PT_Object", u"anexo");
  EXPECT_EQ(
      Outcome([&] { return simple->AsINI(); }),
      u"EnbElementConversionException: o Elemento anexo:TnbObjectPart não pode ser convertido para String");
}

// The listener keeps only messages that start with "Cache de Product". A single message after two
// AddProduct calls shows that the item prototype is built once and then reused.
TEST_F(ProductTest, ListsMakeItemsFromOneCachedPrototype) {
  std::vector<String> announced;
  TnvsCache::SetOnCreate([&](const String& aMessage) {
    if (aMessage.starts_with(u"Cache de Product"))
      announced.push_back(aMessage);
  });
  auto list = ComponentAs<TnbProductList>(MakeProduct(u"Itens", /*aList=*/true));
  EXPECT_TRUE(list->AutoFree());
  // Without LoadFromXSD the list has no schema, so AddProduct throws and the count stays 0.
  EXPECT_EQ(Outcome([&] {
              list->AddProduct();
              return String();
            }),
            u"EnvsCheckParams: XSD not found");
  EXPECT_EQ(list->Count(), 0);

  list->LoadFromXSD(kNotaXsd, u"Itens", u"Item");
  EXPECT_EQ(list->AddProduct(), 0);
  EXPECT_EQ(list->AddProduct(), 1);
  EXPECT_EQ(announced.size(), 1u);
  // Each AddProduct makes a separate product, so setting codigo on item 0 leaves item 1 empty.
  EXPECT_NE(&list->GetItems(0), &list->GetItems(1));
  list->GetItems(0).GetItems(u"codigo").SetAsString(u"A");
  EXPECT_EQ(list->GetItems(1).GetItems(u"codigo").AsString(), u"");
  EXPECT_EQ(Shape(list->GetItems(1)), u"codigo:TnbStringPart valor:TnbFloatPart");
  for (int index : {-1, 2}) {
    EXPECT_EQ(Outcome([&] {
                list->GetItems(index);
                return String();
              }),
              u"EArgumentOutOfRangeException: Argument out of range");
  }

  // "AÇÃO1" finds "Ação1" even though the non-ASCII letters differ in case, which the dictionary's
  // folding would not match. "item" finds the schema-made item at index 0.
  auto named = MakeProduct(u"Ação1");
  list->AddProduct(named.get());
  EXPECT_EQ(&list->ProductByName(u"AÇÃO1"), named.get());
  EXPECT_EQ(list->ProductIndex(u"item"), 0);
  EXPECT_EQ(list->ProductIndex(u"Nada"), -1);
  EXPECT_EQ(Outcome([&] {
              list->ProductByName(u"Nada");
              return String();
            }),
            u"EnvsInvalidProductException: Produto Nada não foi encontrado");
  // After RemoveProduct only the two schema-made items remain.
  list->RemoveProduct(named.get());
  EXPECT_EQ(list->Count(), 2);
}

TEST_F(ProductTest, ListsFreeTheirItemsOnlyWhenTheyOwnThem) {
  std::vector<std::unique_ptr<TnbProduct>> kept;
  for (int i = 0; i < 3; ++i) {
    kept.push_back(MakeProduct(u"Item" + IntToStr(i)));
    kept.back()->CreateElement(u"PT_Counted", u"c");
  }
  {
    TnbProductList borrowing(/*aAutoFreeList=*/false);
    for (auto& item : kept)
      borrowing.AddProduct(item.get());
    // The prototype of a borrowing list copies none of its items and keeps AutoFree false.
    const auto copy = ComponentAs<TnbProductList>(borrowing.Prototype());
    EXPECT_EQ(copy->Count(), 0);
    EXPECT_FALSE(copy->AutoFree());
  }
  // None of the borrowed products was freed, so all three CountedPart instances remain.
  EXPECT_EQ(CountedPart::Alive, 3);
  {
    TnbProductList owning;
    for (auto& item : kept)
      owning.AddProduct(item.get());
    owning.RemoveAll(); // gives them up unfreed
    EXPECT_EQ(owning.Count(), 0);
  }
  EXPECT_EQ(CountedPart::Alive, 3);
  {
    TnbProductList owning;
    owning.AddProduct(kept[0].release());
    owning.AddProduct(&owning.GetItems(0)); // the same product twice
    owning.AddProduct(kept[1].release());
    EXPECT_EQ(owning.Count(), 3);
  } // the item appended twice is freed once
  // kept[0], listed twice, and kept[1] are freed with the owning list. Only kept[2]'s part is
  // still alive.
  EXPECT_EQ(CountedPart::Alive, 1);
  {
    TnbProductList borrowing(/*aAutoFreeList=*/false);
    borrowing.AddProduct(kept[2].release());
    borrowing.Clear(); // frees the items whatever AutoFree says
    EXPECT_EQ(borrowing.Count(), 0);
  }
  EXPECT_EQ(CountedPart::Alive, 0);
}

// Prototype copies the element structure and the schema details but not the values: numero comes
// back as 0, not 7.
TEST_F(ProductTest, PrototypesCopyStructureAndRekeyByName) {
  auto source = test::MakeNota();
  source->GetItems(u"numero").SetAsInteger(7);
  source->SetDescription(u"descrição");
  const auto copy = ComponentAs<TnbProduct>(source->Prototype());
  EXPECT_EQ(Shape(*copy), Shape(*source));
  EXPECT_EQ(copy->GetItems(u"numero").AsInteger(), 0);
  EXPECT_EQ(copy->XSD(), kNotaXsd);
  EXPECT_EQ(copy->ComplexTypeName(), u"Nota");
  EXPECT_EQ(copy->Kind(), TnbElementKind::ekObject);

  // A nested product built under its element name comes back under its own (type) name.
  const String inlineXsd = uR"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
    <xs:complexType name="Raiz"><xs:sequence><xs:element name="Dados"><xs:complexType><xs:sequence>
      <xs:element name="x" type="xs:string"/></xs:sequence></xs:complexType></xs:element></xs:sequence></xs:complexType>
    </xs:schema>)";
  auto raiz = MakeProduct(u"Raiz");
  raiz->LoadFromXSD(inlineXsd, u"Raiz");
  EXPECT_EQ(Shape(*raiz), u"Dados:TnbProduct(xs:string)[]");
  // In the prototype the nested entry is keyed "xs:string" instead of "Dados", so a lookup by the
  // element name no longer finds it.
  EXPECT_EQ(Shape(*ComponentAs<TnbProduct>(raiz->Prototype())), u"xs:string:TnbProduct[]");
}

// Clone copies values as well as structure, so both write the same XML. The clone has no XSD file
// and is a plain TnbProduct.
TEST_F(ProductTest, ClonesCarryValuesAndFlatClonesCarryTexts) {
  auto source = test::MakeNota();
  source->SetAsXML(u"<Nota><numero>5</numero><obs>a &amp; b</obs><Emit><nome>Loja</nome></Emit>"
                   u"<Itens><Item><codigo>A</codigo><valor>1,5</valor></Item></Itens></Nota>");
  const auto clone = source->Clone();
  EXPECT_EQ(clone->AsXML(), source->AsXML());
  EXPECT_EQ(clone->XSDFile(), u"");
  EXPECT_EQ(String(clone->ClassName()), u"TnbProduct");

  auto& itens = static_cast<TnbProductList&>(source->GetItems(u"Itens"));
  const auto listClone = itens.Clone();
  EXPECT_EQ(listClone->AsXML(), itens.AsXML());
  // A list clone keeps the item name, which its XML output relies on.
  EXPECT_EQ(static_cast<TnbProductList&>(*listClone).ItensName(), u"Item");

  auto flat = MakeProduct(u"Nota");
  flat->CreateElement(u"PT_Integer", u"numero").element->SetAsInteger(5);
  flat->CreateElement(u"PT_Boolean", u"pago");
  flat->CreateElement(u"PT_DateTime", u"data");
  // CloneObject turns every element into a string part that holds its text: "5", "false" for the
  // unset boolean and empty for the unset date. The copies are not marked changed.
  const auto texts = flat->CloneObject();
  EXPECT_EQ(Shape(*texts), u"numero:TnbStringPart pago:TnbStringPart data:TnbStringPart");
  EXPECT_EQ(texts->AsINI(), u"[Nota]\r\nnumero=5\r\npago=false\r\ndata=");
  EXPECT_FALSE(texts->GetItems(u"numero").Changed());
  // The nested product Emit has no text, so cloning a nota this way throws.
  EXPECT_EQ(Outcome([&] {
              source->CloneObject();
              return String();
            }),
            u"EnbElementConversionException: o Elemento Emit:TnbProduct não pode ser convertido para String");
}

TEST_F(ProductTest, ResetChangedFlagClearsIgnoreAndChangedDownTheTree) {
  auto product = test::MakeNota();
  product->SetAsXML(u"<Nota><numero>5</numero><Emit><nome>Loja</nome></Emit>"
                    u"<Itens><Item><codigo>A</codigo></Item></Itens></Nota>");
  product->GetItems(u"obs").SetIgnore(true);
  auto& itens = static_cast<TnbProductList&>(product->GetItems(u"Itens"));
  itens.SetChanged(true);
  const String before = product->AsXML();
  product->Erase(); // changes no value of a product built from an XSD
  EXPECT_EQ(product->AsXML(), before);

  // ResetChangedFlag walks nested products and list items, clearing both Changed and Ignore on
  // each element, including obs, which was ignored.
  product->ResetChangedFlag();
  auto& emit = static_cast<TnbProduct&>(product->GetItems(u"Emit"));
  for (const TnbElement* element : {&product->GetItems(u"numero"), &product->GetItems(u"obs"),
                                    &emit.GetItems(u"nome"), &itens.GetItems(0).GetItems(u"codigo")}) {
    SCOPED_TRACE(StringToUtf8(element->Name()));
    EXPECT_FALSE(element->Changed());
    EXPECT_FALSE(element->Ignore());
  }
  EXPECT_FALSE(itens.Changed()); // as an element of Nota
  itens.SetChanged(true);
  itens.ResetChangedFlag();
  EXPECT_TRUE(itens.Changed()); // a list resets its items, not itself
}

} // namespace
} // namespace nvs
