// Products built from XSD complex types: the type table, the maker's conventions, the cycle guard, the
// prototype cache and the NF-e schemas.
#include "lib/product/nbComponentFactory.h"
#include "lib/product/nbPrototypeCache.h"
#include "lib/product/nbXsdConverter.h"

#include "ProductTestKit.h"
#include "support/TempDir.h"

#include "lib/core/nvsCache.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace nvs {
namespace {

using test::kNotaXsd;
using test::Outcome;
using test::Shape;

const String kXsNs = u"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";

class XsdTest : public test::ProductModelTest {
protected:
  // Messages of the prototype cache, without those of the schema documents.
  std::vector<String> announced;
  void listen() {
    TnvsCache::SetOnCreate([this](const String& aMessage) {
      if (!aMessage.starts_with(u"Cache de XPath"))
        announced.push_back(aMessage);
    });
  }
  void TearDown() override {
    TnvsCache::SetOnCreate(nullptr);
    test::ProductModelTest::TearDown();
  }
};

TEST_F(XsdTest, BuildsPartsNestedProductsAndListsByTheSchemaConvention) {
  auto nota = test::MakeProduct(u"Nota");
  nota->LoadFromXSD(kNotaXsd, u"Nota");
  EXPECT_EQ(Shape(*nota), u"numero:TnbIntegerPart obs:TnbStringPart Emit:TnbProduct[nome:TnbStringPart] "
                          u"Itens:TnbProductList[]");
  EXPECT_EQ(nota->ComplexTypeName(), u"Nota");
  EXPECT_EQ(nota->XSD(), kNotaXsd);
  EXPECT_EQ(nota->XSDFile(), u"");
  EXPECT_EQ(nota->GetItems(u"Emit").FactoryName(), u"NorvaBox");
  const auto& itens = static_cast<TnbProductList&>(nota->GetItems(u"itens"));
  EXPECT_EQ(itens.XSD(), u""); // set when XML is first read into it
  EXPECT_EQ(itens.ItensName(), u"");

  // A second load keeps the parts and stops at the nested product already there.
  EXPECT_EQ(Outcome([&] {
              nota->LoadFromXSD(kNotaXsd, u"Nota");
              return String();
            }),
            u"EListError: Duplicates not allowed");
  EXPECT_EQ(nota->ElementList().Count(), 4);

  // A list at the root gets no elements.
  auto list = ComponentAs<TnbProductList>(NorvaBoxFactory().CreateComponent(u"PD_ProductList", u"Itens"));
  list->LoadFromXSD(kNotaXsd, u"Itens", u"Item");
  EXPECT_EQ(list->ElementList().Count(), 0);
  EXPECT_EQ(list->ItensName(), u"Item");
}

TEST_F(XsdTest, MapsTheModelsXsdTypesOnly) {
  struct Case {
    const char16_t* element;
    const char16_t* expected;
  };
  const Case cases[] = {
      {uR"(<xs:element name="e" type="xs:string"/>)", u"e:TnbStringPart"},
      {uR"(<xs:element name="e" type="xs:short"/>)", u"e:TnbStringPart"},
      {uR"(<xs:element name="e" type="xs:long"/>)", u"e:TnbIntegerPart"},
      {uR"(<xs:element name="e" type="xs:int"/>)", u"e:TnbIntegerPart"},
      {uR"(<xs:element name="e" type="xs:integer"/>)", u"e:TnbIntegerPart"},
      {uR"(<xs:element name="e" type="xs:dateTime"/>)", u"e:TnbDateTimePart"},
      {uR"(<xs:element name="e" type="xs:date"/>)", u"e:TnbDateTimePart"},
      {uR"(<xs:element name="e" type="xs:boolean"/>)", u"e:TnbBooleanPart"},
      {uR"(<xs:element name="e" type="xs:double"/>)", u"e:TnbFloatPart"},
      {uR"(<xs:element name="e" type="xs:decimal"/>)", u"e:TnbFloatPart"},
      {uR"(<xs:element name="e"><xs:simpleType><xs:restriction base="xs:int"/></xs:simpleType></xs:element>)",
       u"e:TnbIntegerPart"},
      {uR"(<xs:element name="e" type="xs:xml"/>)",
       u"EnbException: Componente [PT_Xml] não encontrado na factory [NorvaBox]."},
      {uR"(<xs:element name="e" type="xs:float"/>)", u"EnvsException: Invalid xsd type: xs:float"},
      {uR"(<xs:element name="e" type="XS:string"/>)", u"EnvsException: Invalid xsd type: XS:string"},
      {uR"(<xs:element name="e"/>)", u"EnvsException: Invalid xsd type: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.element));
    const String xsd = kXsNs + u"<xs:complexType name=\"T\"><xs:sequence>" + c.element +
                       u"</xs:sequence></xs:complexType></xs:schema>";
    auto t = test::MakeProduct(u"T");
    EXPECT_EQ(Outcome([&] {
                t->LoadFromXSD(xsd, u"T");
                return Shape(*t);
              }),
              c.expected);
  }
}

// The root is not named T: every complex type's text holds "complexType", so a parent named T would be
// "mentioned" by all of them.
TEST_F(XsdTest, KeepsTheMakersConventions) {
  struct Case {
    const char* what;
    const char16_t* types;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"element named unlike its type",
       uR"(<xs:complexType name="Raiz"><xs:sequence><xs:element name="a" type="xs:int"/>
             <xs:element name="sub" type="TSub"/></xs:sequence></xs:complexType>
           <xs:complexType name="TSub"><xs:sequence><xs:element name="x" type="xs:int"/></xs:sequence></xs:complexType>)",
       u"EnvsException: ComplexType name TSub not found | a:TnbIntegerPart"},
      {"inline complex type",
       uR"(<xs:complexType name="Raiz"><xs:sequence><xs:element name="Dados"><xs:complexType><xs:sequence>
             <xs:element name="x" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
           </xs:sequence></xs:complexType>)",
       u" | Dados:TnbProduct(xs:string)[]"},
      {"unbounded in an annotation",
       uR"(<xs:complexType name="Raiz"><xs:sequence><xs:element name="Obs" type="Obs"/></xs:sequence></xs:complexType>
           <xs:complexType name="Obs"><xs:annotation><xs:documentation>0..unbounded</xs:documentation></xs:annotation>
             <xs:sequence><xs:element name="x" type="xs:string"/></xs:sequence></xs:complexType>)",
       u" | Obs:TnbProductList[]"},
      {"child type mentioning its parent",
       uR"(<xs:complexType name="Raiz"><xs:sequence><xs:element name="Emit" type="Emit"/></xs:sequence></xs:complexType>
           <xs:complexType name="Emit"><xs:annotation><xs:documentation>Emitente da Raiz</xs:documentation></xs:annotation>
             <xs:sequence><xs:element name="End" type="End"/><xs:element name="nome" type="xs:string"/></xs:sequence></xs:complexType>
           <xs:complexType name="End"><xs:sequence><xs:element name="rua" type="xs:string"/></xs:sequence></xs:complexType>)",
       u" | Emit:TnbProduct[nome:TnbStringPart]"},
      {"a cycle of three types ends",
       uR"(<xs:complexType name="Raiz"><xs:sequence><xs:element name="Alfa" type="Alfa"/></xs:sequence></xs:complexType>
           <xs:complexType name="Alfa"><xs:sequence><xs:element name="Beta" type="Beta"/><xs:element name="a" type="xs:int"/></xs:sequence></xs:complexType>
           <xs:complexType name="Beta"><xs:sequence><xs:element name="Gama" type="Gama"/><xs:element name="b" type="xs:int"/></xs:sequence></xs:complexType>
           <xs:complexType name="Gama"><xs:sequence><xs:element name="Alfa" type="Alfa"/><xs:element name="g" type="xs:int"/></xs:sequence></xs:complexType>)",
       u" | Alfa:TnbProduct[Beta:TnbProduct[Gama:TnbProduct[Alfa:TnbProduct[a:TnbIntegerPart] "
       u"g:TnbIntegerPart] "
       u"b:TnbIntegerPart] a:TnbIntegerPart]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = test::MakeProduct(u"Raiz");
    const String failure = Outcome([&] {
      t->LoadFromXSD(kXsNs + c.types + u"</xs:schema>", u"Raiz");
      return String();
    });
    EXPECT_EQ(failure + u" | " + Shape(*t), c.expected); // what was built before a failure stays
  }
}

// Types named by level and letter ("A07"), each of a level using every type of the next one; the last level
// holds one part. A full build of aLetters types over aLevels levels makes aLetters^aLevels parts.
String fanOutXsd(int aLevels, const std::vector<char16_t>& aLetters) {
  const auto name = [](char16_t aLetter, int aLevel) {
    return String(1, aLetter) + (aLevel < 10 ? u"0" : u"") + IntToStr(aLevel);
  };
  String xsd = kXsNs;
  for (int level = 0; level <= aLevels; ++level) {
    for (char16_t letter : aLetters) {
      xsd += u"<xs:complexType name=\"" + name(letter, level) + u"\"><xs:sequence>";
      if (level == aLevels)
        xsd += u"<xs:element name=\"v\" type=\"xs:int\"/>";
      for (char16_t next : aLetters) {
        if (level < aLevels)
          xsd += u"<xs:element name=\"" + name(next, level + 1) + u"\" type=\"" + name(next, level + 1) +
                 u"\"/>";
      }
      xsd += u"</xs:sequence></xs:complexType>";
    }
  }
  return xsd + u"</xs:schema>";
}

int elementsIn(const TnbProduct& aProduct) {
  int count = aProduct.ElementList().Count();
  for (int i = 0; i < aProduct.ElementList().Count(); ++i) {
    if (const TnbProduct* nested = ProductOf(*aProduct.ElementList().GetValueOfIndex(i)))
      count += elementsIn(*nested);
  }
  return count;
}

int depthOf(const TnbProduct& aProduct) {
  int depth = 0;
  for (int i = 0; i < aProduct.ElementList().Count(); ++i) {
    if (const TnbProduct* nested = ProductOf(*aProduct.ElementList().GetValueOfIndex(i)))
      depth = std::max(depth, 1 + depthOf(*nested));
  }
  return depth;
}

// Two types per level over 20 levels (a 6 KB schema) would make two million nested products; the build
// stops at the bound, having made exactly that many elements, before going further. The same shape over 10
// levels stays below the bound and builds whole.
TEST_F(XsdTest, StopsAtTheBoundOnElementsBeforeBuildingPastIt) {
  const String xsd = fanOutXsd(20, {u'A', u'B'});
  auto product = test::MakeProduct(u"A00");
  EXPECT_EQ(Outcome([&] {
              product->LoadFromXSD(xsd, u"A00");
              return String();
            }),
            u"EnvsException: Produto do tipo A00 excede o limite de 10000 elementos do XSD.");
  EXPECT_EQ(elementsIn(*product), kMaxXsdProductElements);

  // Below the bound the same shape builds whole: 2 + 4 + ... + 2^10 nested products and 2^10 parts.
  listen();
  auto small = CreateProductPrototype(fanOutXsd(10, {u'A', u'B'}), u"A00");
  EXPECT_EQ(elementsIn(*small), 2046 + 1024);
  EXPECT_EQ(depthOf(*small), 10);
  EXPECT_EQ(announced, std::vector<String>{u"Cache de Product(A00) criado"});
}

// A root of aTypes types, each holding aPerType elements of the root's own type.
String cycleSkipXsd(int aTypes, int aPerType) {
  String xsd = kXsNs + u"<xs:complexType name=\"Raiz\"><xs:sequence>";
  for (int type = 0; type < aTypes; ++type)
    xsd += u"<xs:element name=\"T" + IntToStr(type) + u"\" type=\"T" + IntToStr(type) + u"\"/>";
  xsd += u"</xs:sequence></xs:complexType>";
  for (int type = 0; type < aTypes; ++type) {
    xsd += u"<xs:complexType name=\"T" + IntToStr(type) + u"\"><xs:sequence>";
    for (int element = 0; element < aPerType; ++element)
      xsd += u"<xs:element name=\"Raiz\" type=\"Raiz\"/>";
    xsd += u"</xs:sequence></xs:complexType>";
  }
  return xsd + u"</xs:schema>";
}

// Elements the cycle guard skips make nothing, yet each is looked at, so they count towards the bound: 100
// types of 99 skipped elements each come to exactly the bound and build whole; one element more per type
// stops the build at the first skipped element of the last type, though only 100 products were made.
TEST_F(XsdTest, CountsTheElementsTheCycleGuardSkipsTowardsTheBound) {
  for (const int perType : {99, 100}) {
    SCOPED_TRACE(perType);
    auto product = test::MakeProduct(u"Raiz");
    const String failure = Outcome([&] {
      product->LoadFromXSD(cycleSkipXsd(100, perType), u"Raiz");
      return String();
    });
    EXPECT_EQ(failure,
              perType == 99
                  ? u""
                  : u"EnvsException: Produto do tipo Raiz excede o limite de 10000 elementos do XSD.");
    EXPECT_EQ(elementsIn(*product), 100);
    EXPECT_EQ(depthOf(*product), 1);
  }
}

// A chain of distinct types passes the cycle guard at every level; one level past the bound fails before
// the nested product of that level is made.
TEST_F(XsdTest, StopsAtTheBoundOnNestingDepth) {
  for (const int levels : {kMaxXsdProductDepth, kMaxXsdProductDepth + 1}) {
    SCOPED_TRACE(levels);
    auto product = test::MakeProduct(u"A00");
    const String failure = Outcome([&] {
      product->LoadFromXSD(fanOutXsd(levels, {u'A'}), u"A00");
      return String();
    });
    if (levels == kMaxXsdProductDepth) {
      EXPECT_EQ(failure, u"");
    } else {
      EXPECT_EQ(failure, u"EnvsException: Produto do tipo A00 excede o limite de 100 níveis do XSD.");
    }
    EXPECT_EQ(depthOf(*product), kMaxXsdProductDepth);
  }
}

TEST_F(XsdTest, ReadsTheSchemaFromAFileWhenGivenItsName) {
  test::TempDir dir;
  const auto path = dir / "nota.xsd";
  test::WriteFileBytes(path, StringToUtf8(kNotaXsd));
  auto nota = test::MakeProduct(u"Nota");
  nota->LoadFromXSD(Utf8ToString(path.string()), u"Nota");
  EXPECT_EQ(nota->XSDFile(), Utf8ToString(path.string()));
  EXPECT_EQ(nota->XSD(), kNotaXsd);
  EXPECT_EQ(nota->ElementList().Count(), 4);
}

TEST_F(XsdTest, NfeSchemasStopAtTheirOwnSimpleTypes) {
  const String folder = Utf8ToString((test::TestDataDir() / "nfe-xsd-v4").string()) + u"/";
  struct Case {
    const char16_t* file;
    const char16_t* product;
    const char16_t* type;
    const char16_t* expected;
  };
  const Case cases[] = {
      // infNFe holds inline simple types, so it reads as a text part from the first base it holds; the
      // signature is a reference without a type.
      {u"leiauteNFe_v4.00.xsd", u"TNFe", u"TNFe",
       u"EnvsException: Invalid xsd type:  | infNFe:TnbStringPart infNFeSupl:TnbStringPart"},
      {u"leiauteConsStatServ_v4.00.xsd", u"TConsStatServ", u"TConsStatServ",
       u"EnvsException: Invalid xsd type: TAmb | "},
      {u"consStatServ_v4.00.xsd", u"consStatServ", u"TConsStatServ",
       u"EnvsException: ComplexType name TConsStatServ not found | "},
      {u"leiauteNFe_v4.00.xsd", u"TEnviNFe", u"TEnviNFe", u"EnvsException: Invalid xsd type: TIdLote | "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.file));
    auto nfe = test::MakeProduct(c.product);
    const String failure = Outcome([&] {
      nfe->LoadFromXSD(folder + c.file, c.type);
      return String();
    });
    EXPECT_EQ(failure + u" | " + Shape(*nfe), c.expected);
    EXPECT_EQ(nfe->XSDFile(), folder + c.file);
  }
  // A failed build caches nothing and leaves the cache's lock free for other threads.
  listen();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(Outcome([&] {
                CreateProductPrototype(folder + u"leiauteNFe_v4.00.xsd", u"TNFe");
                return String();
              }),
              u"EnvsException: Invalid xsd type: ");
  }
  EXPECT_TRUE(announced.empty());
  bool lockFree = false;
  std::thread([&] {
    lockFree = CacheInstance().CacheLock().try_lock();
    if (lockFree)
      CacheInstance().CacheLock().unlock();
  }).join();
  EXPECT_TRUE(lockFree);
}

TEST_F(XsdTest, PrototypeCacheBuildsEachTypeOfEachSchemaOnce) {
  listen();
  auto first = CreateProductPrototype(kNotaXsd, u"Item");
  auto second = CreateProductPrototype(kNotaXsd, u"Item");
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(Shape(*first), u"codigo:TnbStringPart valor:TnbFloatPart");
  EXPECT_EQ(Shape(*second), Shape(*first));
  first->GetItems(u"codigo").SetAsString(u"A");
  EXPECT_EQ(second->GetItems(u"codigo").AsString(), u"");
  EXPECT_EQ(first->Name(), u"Item");
  EXPECT_EQ(first->XSD(), kNotaXsd);

  // Another schema with the same type name is another prototype.
  const String other = kXsNs + u"<xs:complexType name=\"Item\"><xs:sequence><xs:element name=\"ean\" "
                               u"type=\"xs:long\"/></xs:sequence></xs:complexType></xs:schema>";
  EXPECT_EQ(Shape(*CreateProductPrototype(other, u"Item")), u"ean:TnbIntegerPart");

  auto list = CreateProductListPrototype(kNotaXsd, u"Itens", u"Item");
  CreateProductListPrototype(kNotaXsd, u"Itens", u"Item");
  EXPECT_EQ(list->ItensName(), u"Item");
  EXPECT_EQ(list->ComplexTypeName(), u"Itens");
  EXPECT_TRUE(list->AutoFree());
  EXPECT_EQ(announced,
            (std::vector<String>{u"Cache de Product(Item) criado", u"Cache de Product(Item) criado",
                                 u"Cache de ProductList(Itens - Item) criado"}));

  // The built products go with the document cache; the next request builds again.
  TnvsCache::FreeInstance();
  CreateProductPrototype(kNotaXsd, u"Item");
  EXPECT_EQ(announced.size(), 4u);
}

} // namespace
} // namespace nvs
