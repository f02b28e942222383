// Products: ordered sets of named elements (typed parts, nested products, product lists) built from an XSD
// complex type, written as XML or INI-style text; and product lists, sequences of products of one item type.
#pragma once

#include "lib/product/nbComponents.h"
#include "lib/product/nbDictionary.h"

#include <vector>

namespace nvs {

/// A product's elements by name, in insertion order.
class TnbElementList : public TnbDictionary<TnbElement*> {
public:
  /// Empties aElementList (without freeing what it held: give it an empty one) and adds the Prototype of
  /// every element of this list under the element's Name. The new elements belong to aElementList's owner.
  void CopyTo(TnbElementList& aElementList) const;
};

/// What CreateElement gives back: the element of the key, and the new element itself when the key was taken
/// already (then it was not added, and is freed with this result unless taken over).
struct TnbCreatedElement {
  TnbElement* element = nullptr;
  std::unique_ptr<TnbElement> notAdded;
};

class TnbProduct : public TnbElement {
  NB_COMPONENT_CLASS(TnbProduct)
  TnbProduct();
  /// Frees every element.
  ~TnbProduct() override;

  const String& ComplexTypeName() const { return fComplexTypeName; }
  void SetComplexTypeName(String aValue) { fComplexTypeName = std::move(aValue); }
  /// The whole XSD text the product was built from.
  const String& XSD() const { return fXsd; }
  const TnbElementList& ElementList() const { return fElementList; }

  /// The element of that name (ignoring ASCII case); an unknown one raises EnbItemNotFoundException.
  TnbElement& GetItems(StringView aName) const { return *fElementList.GetItems(aName); }
  /// The factory named by FactoryName makes aElementType named aElementName; it must be an element
  /// (EInvalidCast "Invalid class typecast" otherwise). It is added under aElementName (the type when empty)
  /// unless that key is taken.
  TnbCreatedElement CreateElement(const String& aElementType, const String& aElementName);
  /// Takes aElement into the element list under aKey; a key already taken raises "Duplicates not allowed"
  /// and frees aElement.
  TnbElement& AddElement(const String& aKey, std::unique_ptr<TnbElement> aElement);

  /// The element-level Erase on every element (which leaves typed parts and nested products as they are).
  void Erase();
  /// Frees every element; a product list also frees its items.
  virtual void Clear();
  /// Builds the elements from the complex type aComplexTypeName of aXsd, an XSD file name or the XSD text
  /// itself. Elements present already stay.
  void LoadFromXSD(const String& aXsd, const String& aComplexTypeName);

  /// The product XML of this product.
  String AsXML() const;
  /// Fills the values from product XML: aValue itself, or the text of the file it names.
  void SetAsXML(const String& aValue);
  /// "[Name]", then one "name=value" line per element, nested products as their own sections; lines are
  /// joined by CR LF, with none at the end. A list writes its own elements, never its items.
  String AsINI() const;

  /// An empty product of the same kind and name, from the factory named by FactoryName.
  virtual std::unique_ptr<TnbProduct> CreateSameKind() const;
  /// A product of the same kind built from the same XSD text and holding the same values.
  virtual std::unique_ptr<TnbProduct> Clone() const;
  /// A flat copy in which every element is a text part holding the original's text, unchanged.
  std::unique_ptr<TnbProduct> CloneObject() const;
  /// Structure only: the elements' prototypes, the XSD text and complex type; no values.
  std::unique_ptr<TnbComponent> Prototype() const override;
  /// Clears Ignore and Changed of every element, nested products included.
  virtual void ResetChangedFlag();

protected:
  void copyStructureTo(TnbProduct& aCopy) const;

private:
  friend class TnbProductList;
  String fComplexTypeName;
  String fXsd;
  TnbElementList fElementList;
};

class TnbProductList : public TnbProduct {
  NB_COMPONENT_CLASS(TnbProductList)
  /// AutoFree true: the list frees its items.
  TnbProductList() : TnbProductList(true) {}
  explicit TnbProductList(bool aAutoFreeList);
  /// Frees the items when AutoFree, and always the item prototypes.
  ~TnbProductList() override;

  const String& ItensName() const { return fComplexTypeItensName; }
  void SetItensName(String aValue) { fComplexTypeItensName = std::move(aValue); }
  bool AutoFree() const { return FAutoFreeList; }
  void SetAutoFree(bool aValue) { FAutoFreeList = aValue; }

  int Count() const { return static_cast<int>(fProductItems.size()); }
  using TnbProduct::GetItems;
  /// A bad index raises EArgumentOutOfRangeException "Argument out of range".
  TnbProduct& GetItems(int aIndex) const;
  /// Appends aProduct (owned by the list only when AutoFree).
  void AddProduct(TnbProduct* aProduct);
  /// Appends a new item made from the prototype of the item type and returns its index. An empty XSD text
  /// raises EnvsCheckParams "XSD not found".
  int AddProduct();
  /// Gives up the first occurrence of aProduct, or every item, without freeing.
  void RemoveProduct(TnbProduct* aProduct);
  void RemoveAll() { fProductItems.clear(); }
  /// Frees every item (an item appended twice once) and empties the list.
  void FreeList();
  /// The first item of that name ignoring case; none raises EnvsInvalidProductException.
  TnbProduct& ProductByName(const String& aProductName) const;
  int ProductIndex(const String& aProductName) const;

  using TnbProduct::LoadFromXSD;
  void LoadFromXSD(const String& aXsd, const String& aComplexTypeName, const String& aComplexTypeItensName);

  void Clear() override;
  std::unique_ptr<TnbProduct> CreateSameKind() const override;
  std::unique_ptr<TnbProduct> Clone() const override;
  /// The list's structure, AutoFree and ItensName: no items, no item prototypes.
  std::unique_ptr<TnbComponent> Prototype() const override;
  /// Every item's flags; the list's own elements are not touched.
  void ResetChangedFlag() override;

private:
  String fComplexTypeItensName;
  std::vector<TnbProduct*> fProductItems;
  TnbDictionary<TnbProduct*> fProductItemsDic; // owned
  bool FAutoFreeList = true;
};

/// The element as a product (kind ekObject or ekObjectList), or null for any other element.
TnbProduct* ProductOf(const TnbElement& aElement);

} // namespace nvs
