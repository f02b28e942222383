// Products and product lists: owning element lists, creation through the product's factory, the copies
// (prototype, clone, flat clone) and the INI-style text.
#include "lib/product/nbProducts.h"

#include "base/nvsFormat.h"
#include "lib/core/nvsCachedStrings.h"
#include "lib/core/nvsFiles.h"
#include "lib/product/nbComponentFactory.h"
#include "lib/product/nbPrototypeCache.h"
#include "lib/product/nbProductXml.h"
#include "lib/product/nbXsdConverter.h"

#include <algorithm>
#include <unordered_set>

namespace nvs {

namespace {

// The dictionary never owns its values, so each element is deleted here before Clear drops the
// pointers.
void freeElements(TnbElementList& aList) {
  for (int i = 0; i < aList.Count(); ++i)
    delete aList.GetValueOfIndex(i);
  aList.Clear();
}

} // namespace

TnbProduct* ProductOf(const TnbElement& aElement) {
  // Only the two object kinds count; a non-product class of such a kind gives null through
  // dynamic_cast.
  const bool productKind =
      aElement.Kind() == TnbElementKind::ekObject || aElement.Kind() == TnbElementKind::ekObjectList;
  return productKind ? dynamic_cast<TnbProduct*>(const_cast<TnbElement*>(&aElement)) : nullptr;
}

void TnbElementList::CopyTo(TnbElementList& aElementList) const {
  aElementList.Clear();
  for (int i = 0; i < Count(); ++i) {
    const TnbElement& element = *GetValueOfIndex(i);
    auto copy = ComponentAs<TnbElement>(element.Prototype());
    // Keyed by the source element's Name; a key already present raises in Add while copy still
    // owns the new element, which is then freed.
    aElementList.Add(element.Name(), copy.get());
    (void)copy.release(); // owned by the product of aElementList from here on
  }
}

// --- TnbProduct

TnbProduct::TnbProduct() {
  SetKind(TnbElementKind::ekObject);
}

TnbProduct::~TnbProduct() {
  freeElements(fElementList);
}

TnbElement& TnbProduct::AddElement(const String& aKey, std::unique_ptr<TnbElement> aElement) {
  // Add runs before release, so a duplicate key raises while aElement still owns the element and
  // frees it.
  fElementList.Add(aKey, aElement.get());
  return *aElement.release(); // owned through the element list from here on
}

TnbCreatedElement TnbProduct::CreateElement(const String& aElementType, const String& aElementName) {
  // The factory named by this product's FactoryName makes the element; a component that is no
  // element raises EInvalidCast.
  auto element = ComponentAs<TnbElement>(
      WorkerFactory().GetItems(FactoryName()).CreateComponent(aElementType, aElementName));
  const String& key = aElementName.empty() ? aElementType : aElementName;
  TnbCreatedElement result;
  // A key already present adds nothing: the new element comes back owned by notAdded, for the
  // caller to keep or drop.
  if (fElementList.ContainsKey(key)) {
    result.element = element.get();
    result.notAdded = std::move(element);
  } else {
    result.element = &AddElement(key, std::move(element));
  }
  return result;
}

void TnbProduct::Erase() {
  for (int i = 0; i < fElementList.Count(); ++i)
    fElementList.GetValueOfIndex(i)->Erase(); // the element-level one: products have nothing to erase
}

void TnbProduct::Clear() {
  freeElements(fElementList);
}

void TnbProduct::LoadFromXSD(const String& aXsd, const String& aComplexTypeName) {
  Erase();
  fXsd = aXsd;
  // aXsd is a file name or the XSD text: a file is read through the cache and recorded as XSDFile,
  // other text is kept as given.
  if (FileExistsCached(aXsd)) {
    fXsd = LoadFileCachedWide(aXsd);
    TnbComponent::SetXSDFile(aXsd);
  }
  fComplexTypeName = aComplexTypeName;
  LoadProductFromXsd(fXsd, *this, aComplexTypeName);
}

String TnbProduct::AsXML() const {
  return ProductToXml(*this);
}

void TnbProduct::SetAsXML(const String& aValue) {
  // Like the XSD, the argument is a file name or the XML text.
  XmlToProduct(FileExists(aValue) ? LoadTextFileCached(aValue, /*aRemoveBom=*/false, /*aUseCache=*/true)
                                  : aValue,
               *this);
}

String TnbProduct::AsINI() const {
  // Example: Order with Qty=3 and nested Item with Code=A gives "[Order]", "Qty=3", "[Item]",
  // "Code=A" joined by CR LF; ignored and empty values are written too.
  String text = Format(u"[%s]", {Name()});
  for (int i = 0; i < fElementList.Count(); ++i) {
    const TnbElement& element = *fElementList.GetValueOfIndex(i);
    if (const TnbProduct* nested = ProductOf(element))
      text += u"\r\n" + nested->AsINI();
    else
      text += u"\r\n" + element.Name() + u"=" + element.AsString();
  }
  return text;
}

std::unique_ptr<TnbProduct> TnbProduct::CreateSameKind() const {
  return ComponentAs<TnbProduct>(
      WorkerFactory().GetItems(FactoryName()).CreateComponent(u"PD_Product", Name()));
}

std::unique_ptr<TnbProduct> TnbProduct::Clone() const {
  // A deep copy: same structure from the XSD, then the values through an XML round trip, so only
  // what AsXML writes is carried over.
  auto clone = CreateSameKind();
  clone->LoadFromXSD(fXsd, fComplexTypeName);
  clone->SetAsXML(AsXML());
  return clone;
}

std::unique_ptr<TnbProduct> TnbProduct::CloneObject() const {
  auto copy = CreateSameKind();
  for (int i = 0; i < fElementList.Count(); ++i) {
    const TnbElement& element = *fElementList.GetValueOfIndex(i);
    // Each element, whatever its class, becomes a string part holding its text form.
    TnbElement& text = *copy->CreateElement(u"PT_String", element.Name()).element;
    text.SetAsString(element.AsString());
    // SetAsString marked the part changed; the copy starts unchanged.
    if (dynamic_cast<TnbPart*>(&text))
      text.SetChanged(false);
  }
  return copy;
}

void TnbProduct::copyStructureTo(TnbProduct& aCopy) const {
  fElementList.CopyTo(aCopy.fElementList);
  aCopy.SetXSDFile(XSDFile());
  aCopy.fXsd = fXsd;
  aCopy.fComplexTypeName = fComplexTypeName;
}

std::unique_ptr<TnbComponent> TnbProduct::Prototype() const {
  // TnbElement::Prototype makes an object of this object's own class, so the cast to TnbProduct
  // holds.
  auto copy = TnbElement::Prototype();
  copyStructureTo(static_cast<TnbProduct&>(*copy));
  return copy;
}

void TnbProduct::ResetChangedFlag() {
  for (int i = 0; i < fElementList.Count(); ++i) {
    TnbElement& element = *fElementList.GetValueOfIndex(i);
    // Ignore is cleared along with Changed, at every level of nested products.
    element.SetIgnore(false);
    element.SetChanged(false);
    if (TnbProduct* nested = ProductOf(element))
      nested->ResetChangedFlag();
  }
}

// --- TnbProductList

TnbProductList::TnbProductList(bool aAutoFreeList) : FAutoFreeList(aAutoFreeList) {
  SetKind(TnbElementKind::ekObjectList);
}

TnbProductList::~TnbProductList() {
  // Items are freed only under FAutoFreeList; the prototype dictionary's entries are freed always,
  // since the list made them.
  if (FAutoFreeList)
    FreeList();
  for (int i = 0; i < fProductItemsDic.Count(); ++i)
    delete fProductItemsDic.GetValueOfIndex(i);
}

TnbProduct& TnbProductList::GetItems(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count())
    throw EArgumentOutOfRangeException(u"Argument out of range");
  return *fProductItems[static_cast<std::size_t>(aIndex)];
}

// Appends without copying; the same pointer may come twice, which FreeList allows for.
void TnbProductList::AddProduct(TnbProduct* aProduct) {
  fProductItems.push_back(aProduct);
}

int TnbProductList::AddProduct() {
  if (XSD().empty())
    throw EnvsCheckParams(u"XSD not found");
  std::unique_ptr<TnbProduct> item;
  // Only the first item parses the XSD; later ones copy the prototype stored under its Name,
  // looked up by ItensName() ignoring ASCII case.
  if (const TnbProduct* stored = fProductItemsDic.TryGetValue(ItensName())) {
    item = ComponentAs<TnbProduct>(stored->Prototype());
  } else {
    item = CreateProductPrototype(XSD(), ItensName());
    auto prototype = ComponentAs<TnbProduct>(item->Prototype());
    fProductItemsDic.Add(item->Name(), prototype.get());
    (void)prototype.release(); // owned through the prototype dictionary
  }
  // The vector holds the new item from here on; its index is the last one, e.g. 2 after two items.
  fProductItems.push_back(item.release());
  return Count() - 1;
}

// Removes the first occurrence only and frees nothing; the list no longer frees that product.
void TnbProductList::RemoveProduct(TnbProduct* aProduct) {
  const auto it = std::find(fProductItems.begin(), fProductItems.end(), aProduct);
  if (it != fProductItems.end())
    fProductItems.erase(it);
}

void TnbProductList::FreeList() {
  std::vector<TnbProduct*> items;
  // Swapping first leaves the list empty while the items are deleted.
  items.swap(fProductItems);
  // An item appended twice is still one object: free it once.
  std::unordered_set<TnbProduct*> freed;
  for (TnbProduct* item : items) {
    if (freed.insert(item).second)
      delete item;
  }
}

int TnbProductList::ProductIndex(const String& aProductName) const {
  const String wanted = AnsiUpperCase(aProductName);
  for (std::size_t i = 0; i < fProductItems.size(); ++i) {
    if (AnsiUpperCase(fProductItems[i]->Name()) == wanted)
      return static_cast<int>(i);
  }
  return -1;
}

TnbProduct& TnbProductList::ProductByName(const String& aProductName) const {
  const int index = ProductIndex(aProductName);
  if (index < 0)
    throw EnvsInvalidProductException::CreateFmt(u"Produto %s não foi encontrado", {aProductName});
  return *fProductItems[static_cast<std::size_t>(index)];
}

void TnbProductList::LoadFromXSD(const String& aXsd, const String& aComplexTypeName,
                                 const String& aComplexTypeItensName) {
  SetComplexTypeName(aComplexTypeName);
  fComplexTypeItensName = aComplexTypeItensName;
  TnbProduct::LoadFromXSD(aXsd, aComplexTypeName);
}

void TnbProductList::Clear() {
  TnbProduct::Clear();
  // Items are freed here whatever FAutoFreeList says.
  FreeList();
}

std::unique_ptr<TnbProduct> TnbProductList::CreateSameKind() const {
  return ComponentAs<TnbProduct>(
      WorkerFactory().GetItems(FactoryName()).CreateComponent(u"PD_ProductList", Name()));
}

std::unique_ptr<TnbProduct> TnbProductList::Clone() const {
  // Like TnbProduct::Clone, but the structure load also passes the item type name.
  auto clone = ComponentAs<TnbProductList>(CreateSameKind());
  clone->LoadFromXSD(XSD(), ComplexTypeName(), fComplexTypeItensName);
  clone->SetAsXML(AsXML());
  return clone;
}

std::unique_ptr<TnbComponent> TnbProductList::Prototype() const {
  // The prototype carries the structure, the auto-free flag and the item type name, but no items.
  auto copy = TnbProduct::Prototype();
  auto& list = static_cast<TnbProductList&>(*copy);
  list.FAutoFreeList = FAutoFreeList;
  list.fComplexTypeItensName = fComplexTypeItensName;
  return copy;
}

void TnbProductList::ResetChangedFlag() {
  // Only the items are reset; this override leaves the list's own elements as they are.
  for (TnbProduct* item : fProductItems)
    item->ResetChangedFlag();
}

} // namespace nvs
