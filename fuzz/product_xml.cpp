// Product XML as hosts hand it in: read into a product built from a schema with a part of each kind, a
// nested product and a list whose items are built on the way, then written back as XML and INI text.
#include "FuzzInput.h"
#include "ProductModel.h"

#include "lib/product/nbProductXml.h"
#include "lib/product/nbPrototypeCache.h"

#include <exception>

namespace {

constexpr const char16_t* kNotaXsd = uR"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="Nota"><xs:sequence>
    <xs:element name="numero" type="xs:int"/>
    <xs:element name="obs" type="xs:string"/>
    <xs:element name="emissao" type="xs:dateTime"/>
    <xs:element name="pago" type="xs:boolean"/>
    <xs:element name="total" type="xs:decimal"/>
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nvs::fuzz::StartProductModel();
  const nvs::String xml = nvs::Utf8ToString(nvs::fuzz::bytesOf(aData, aSize));
  auto nota = nvs::CreateProductPrototype(kNotaXsd, u"Nota");
  try {
    // Not SetAsXML: that takes a text naming an existing file for the file's content.
    nvs::XmlToProduct(xml, *nota);
    (void)nota->AsXML();
    (void)nota->AsINI();
  } catch (const std::exception&) { // a refused document is an answer, not a finding
  }
  return 0;
}
