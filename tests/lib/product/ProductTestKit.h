// What the model's suites share: the model started per test, outcomes as text, an instance counter.
#pragma once

#include "base/nvsExceptions.h"
#include "base/nvsFormatSettings.h"
#include "lib/core/nvsBase.h"
#include "lib/core/nvsCoreUnit.h"
#include "lib/product/nbComponentFactory.h"
#include "lib/product/nbProductUnit.h"
#include "lib/product/nbProducts.h"

#include <gtest/gtest.h>

namespace nvs::test {

/// Starts core and the model (registry, "NorvaBox", the model's classes) under the Brazilian settings and
/// unloads them after the test, as the server's start-up and unload do; the prototype cache goes with core.
class ProductModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetFormatSettings(TFormatSettings());
    InitializeCore();
    InitializeProductModel();
  }
  void TearDown() override {
    FinalizeProductModel();
    FinalizeCore();
  }
};

/// The schema the product suites share: element names equal to their complex types, a nested product and a
/// list of items.
inline constexpr const char16_t* kNotaXsd = uR"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Nota" type="Nota"/>
  <xs:complexType name="Nota"><xs:sequence>
    <xs:element name="numero" type="xs:int"/>
    <xs:element name="obs" type="xs:string"/>
    <xs:element name="Emit" type="Emit"/>
    <xs:element name="Itens" type="Itens"/>
  </xs:sequence></xs:complexType>
  <xs:complexType name="Emit"><xs:sequence>
    <xs:element name="nome" type="xs:string"/></xs:sequence></xs:complexType>
  <xs:complexType name="Itens"><xs:sequence>
    <xs:element name="Item" type="Item" maxOccurs="unbounded"/></xs:sequence></xs:complexType>
  <xs:complexType name="Item"><xs:sequence>
    <xs:element name="codigo" type="xs:string"/>
    <xs:element name="valor" type="xs:double"/></xs:sequence></xs:complexType>
</xs:schema>)";

/// The result of aAction, or "ClassName: message" of what it raised, so that tables can hold both.
template <class F> String Outcome(F&& aAction) {
  try {
    return aAction();
  } catch (const Exception& e) {
    return String(e.ClassName()) + u": " + e.Message();
  }
}

/// A product (or, with aList, a product list) made by "NorvaBox".
inline std::unique_ptr<TnbProduct> MakeProduct(const String& aName, bool aList = false) {
  return ComponentAs<TnbProduct>(
      NorvaBoxFactory().CreateComponent(aList ? u"PD_ProductList" : u"PD_Product", aName));
}

/// A product "Nota" built from kNotaXsd.
inline std::unique_ptr<TnbProduct> MakeNota() {
  auto product = MakeProduct(u"Nota");
  product->LoadFromXSD(kNotaXsd, u"Nota");
  return product;
}

/// The structure of a product: "key:Class" per element, "(name)" when it differs from the key, nested
/// products' elements in brackets.
inline String Shape(const TnbProduct& aProduct) {
  String text;
  const TnbElementList& elements = aProduct.ElementList();
  for (int i = 0; i < elements.Count(); ++i) {
    const TnbElement& element = *elements.GetValueOfIndex(i);
    text += (i ? u" " : u"") + elements.GetKeyOfIndex(i) + u":" + element.ClassName();
    if (element.Name() != elements.GetKeyOfIndex(i))
      text += u"(" + element.Name() + u")";
    if (const TnbProduct* nested = ProductOf(element))
      text += u"[" + Shape(*nested) + u"]";
  }
  return text;
}

/// Counts the living instances, to show who frees what.
class Counted : public TnvsLoggableObject {
public:
  Counted() { ++Alive; }
  ~Counted() override { --Alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  static inline int Alive = 0;
};

} // namespace nvs::test
