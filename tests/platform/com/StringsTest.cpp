// IStrings over a server's list: a live view, its enumerator, index checks, and a clean failure once the list
// is gone.
#include "ComTestKit.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace nvs::platform::com;
using nvs::test::TakeDescription;
using nvs::test::TextArg;

// The helper returns a marker text when get_Item fails. The EXPECT_EQ then reports a mismatch
// instead of reading a variant that was never filled.
std::u16string itemText(IStrings* aView, LONG aIndex) {
  VariantHolder item;
  if (FAILED(aView->get_Item(aIndex, item.get())))
    return u"<failed>";
  return BstrToString(item->bstrVal);
}

TEST(Strings, IsALiveViewOfTheList) {
  auto list = std::make_shared<VectorStringList>();
  ComPtr<IStrings> view;
  // The view wraps the shared list instead of copying it, so changes made on either side show on
  // the other.
  ASSERT_EQ(NewStringsView(list, view.put()), S_OK);
  list->add(u"primeira");
  LONG count = 0;
  ASSERT_EQ(view->Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  VARIANT second = TextArg(u"segunda");
  LONG index = -1;
  ASSERT_EQ(view->Add(second, &index), S_OK);
  // The list still holds "segunda" after the caller's variant is cleared, so Add stored its own
  // copy of the text.
  VariantClear(&second);
  // Add reports the new item's index, which is the count before adding: 1 here.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list->items().back(), u"segunda");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 7;
  // The number 7 is stored as its text "7".
  ASSERT_EQ(view->put_ControlDefault(0, number), S_OK); // any value that has a text
  EXPECT_EQ(itemText(view.get(), 0), u"7");
  VariantHolder byDefault;
  // get_ControlDefault with index 1 reads the same item that get_Item(1) would.
  ASSERT_EQ(view->get_ControlDefault(1, byDefault.get()), S_OK);
  EXPECT_EQ(BstrToString(byDefault->bstrVal), u"segunda");
  ASSERT_EQ(view->Remove(0), S_OK);
  // Removing item 0 shifts "segunda" down to index 0.
  EXPECT_EQ(itemText(view.get(), 0), u"segunda");
  ASSERT_EQ(view->Clear(), S_OK);
  EXPECT_TRUE(list->items().empty());
}

TEST(Strings, IndexesOutsideTheListFailWithErrorInfo) {
  auto list = std::make_shared<VectorStringList>();
  list->add(u"única");
  ComPtr<IStrings> view;
  ASSERT_EQ(NewStringsView(list, view.put()), S_OK);
  // -1, 1 and 5 all fall outside a list with a single item.
  for (LONG index : {-1, 1, 5}) {
    SCOPED_TRACE(index);
    VariantHolder item;
    EXPECT_EQ(view->get_Item(index, item.get()), E_UNEXPECTED);
    // The description names the failing index.
    EXPECT_EQ(TakeDescription(), u"List index out of bounds (" + nvs::IntToStr(index) + u")");
    EXPECT_EQ(view->Remove(index), E_UNEXPECTED);
    // This drains the message left by Remove, so the next iteration's check sees only the one from
    // get_Item.
    TakeDescription();
  }
  // None of the failed Remove calls removed anything.
  EXPECT_EQ(list->count(), 1);
}

TEST(Strings, FailsCleanlyOnceTheOwnerIsGone) {
  ComPtr<IStrings> view;
  {
    auto list = std::make_shared<VectorStringList>();
    list->add(u"x");
    ASSERT_EQ(NewStringsView(list, view.put()), S_OK);
  }
  LONG count = 0;
  // The view does not keep the list alive. After the last shared_ptr is gone, each call fails with
  // E_UNEXPECTED and an error description instead of touching freed memory.
  EXPECT_EQ(view->Count(&count), E_UNEXPECTED);
  EXPECT_EQ(TakeDescription(), u"A lista de textos não está mais disponível");
  EXPECT_EQ(view->Clear(), E_UNEXPECTED);
  TakeDescription();
}

TEST(Strings, EnumeratesACopyOfTheTexts) {
  auto list = std::make_shared<VectorStringList>();
  list->add(u"a");
  list->add(u"b");
  list->add(u"c");
  ComPtr<IStrings> view;
  ASSERT_EQ(NewStringsView(list, view.put()), S_OK);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(view->_NewEnum(unknown.put()), S_OK);
  // queryFrom yields an empty pointer when the object lacks IEnumVARIANT, and the ASSERT_TRUE
  // stops the test in that case.
  auto items = ComPtr<IEnumVARIANT>::queryFrom(unknown.get(), IID_IEnumVARIANT);
  ASSERT_TRUE(items);
  list->clear(); // the enumerator holds its own copy
  VARIANT batch[2];
  ULONG fetched = 0;
  // The two fetched BSTRs now belong to the caller, and each is cleared after the check.
  ASSERT_EQ(items->Next(2, batch, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(BstrToString(batch[0].bstrVal), u"a");
  EXPECT_EQ(BstrToString(batch[1].bstrVal), u"b");
  VariantClear(&batch[0]);
  VariantClear(&batch[1]);
  ComPtr<IEnumVARIANT> clone;
  // The clone is taken at position 2, just before "c".
  ASSERT_EQ(items->Clone(clone.put()), S_OK);
  // Only one item remains, so Next returns S_FALSE and reports 1 fetched.
  EXPECT_EQ(items->Next(2, batch, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(BstrToString(batch[0].bstrVal), u"c");
  VariantClear(&batch[0]);
  // When a single item is asked for, the fetched count may be null.
  ASSERT_EQ(clone->Next(1, batch, nullptr), S_OK); // the clone kept the position
  EXPECT_EQ(BstrToString(batch[0].bstrVal), u"c");
  VariantClear(&batch[0]);
  ASSERT_EQ(items->Reset(), S_OK);
  // Skipping 5 items from the start of a 3-item copy returns S_FALSE.
  EXPECT_EQ(items->Skip(5), S_FALSE);
}

TEST(Strings, AnswersLateBoundCallsByNameAndDispId) {
  auto list = std::make_shared<VectorStringList>();
  list->add(u"zero");
  ComPtr<IStrings> view;
  ASSERT_EQ(NewStringsView(list, view.put()), S_OK);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"item")};
  DISPID id = 0;
  // The lower-case name still maps to DispID 2, so names are matched ignoring case.
  ASSERT_EQ(view->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 2);
  VARIANT index = nvs::test::IntArg(0);
  DISPPARAMS params{&index, nullptr, 1, 0};
  VariantHolder result;
  // A property get on DISPID_VALUE with index 0 returns item 0.
  ASSERT_EQ(
      view->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, result.get(), nullptr, nullptr),
      S_OK);
  EXPECT_EQ(BstrToString(result->bstrVal), u"zero");
  // The view's default value stands for it in coercions: ControlDefault with an index it lacks fails cleanly.
  VARIANT asObject;
  VariantInit(&asObject);
  asObject.vt = VT_DISPATCH;
  // No reference is added here, and asObject is never cleared, so it never releases the view it
  // points to.
  asObject.pdispVal = view.get();
  VariantHolder text;
  EXPECT_EQ(VariantChangeType(text.get(), &asObject, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  // This drains whatever error info the failed coercion left, so later tests do not see it.
  nvs::test::TakeDescription();
}

} // namespace
