// Late binding through the table-driven IDispatch: names, argument order and kinds, defaults, coercion, the
// DISP_E_* statuses, EXCEPINFO, and the type information over the same tables.
#include "ComTestKit.h"

#include "ComTest_tables.h"
#include "FendraGovX_tables.h"

#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Strings.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace nvs::platform::com;
using nvs::test::IntArg;
using nvs::test::ScopedRegistry;
using nvs::test::TextArg;

class DispatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    ScopedRegistry::registerClass(RegistryRoot::CurrentUser, CLSID_TestObject, u"ComTest.TestObject",
                                  NVS_COM_TESTSERVER);
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, dispatch_.putVoid()),
        S_OK);
  }

  // Resolves one member name through GetIDsOfNames. The id starts at an arbitrary value so it is
  // defined even if the call writes nothing, and a failed lookup shows up as a test failure rather
  // than a returned status.
  DISPID idOf(const char16_t* aName) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(aName)};
    DISPID id = 12345;
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    return id;
  }

  // Calls with the arguments in their natural order (they are reversed here, as hosts must); takes them over.
  HRESULT call(const char16_t* aName, WORD aFlags, std::vector<VARIANT> aArgs, VARIANT* aResult = nullptr,
               std::vector<DISPID> aNamed = {}) {
    // rgvarg holds the arguments last to first. With two arguments, the first one given lands at
    // rgvarg[1], which is why puArgErr reads 1 for it in the tests below.
    std::vector<VARIANT> reversed(aArgs.rbegin(), aArgs.rend());
    // Named arguments come first in rgvarg; the test passes them last in aArgs, in the order of aNamed
    // reversed.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), aNamed.empty() ? nullptr : aNamed.data(),
                      static_cast<UINT>(reversed.size()), static_cast<UINT>(aNamed.size())};
    // Reset before each Invoke so the assertions after a call see only what that call wrote into
    // EXCEPINFO.
    excep_ = EXCEPINFO{};
    // An index no test expects, so a status that sets puArgErr can be told apart from one that
    // left it alone.
    argErr_ = 999;
    const HRESULT hr =
        dispatch_->Invoke(idOf(aName), IID_NULL, 0, aFlags, &params, aResult, &excep_, &argErr_);
    // The call owns its arguments: clearing frees the BSTRs it was given, while a VT_BYREF entry
    // is only marked empty. Storage the caller pointed at, such as an out BSTR or a held VARIANT,
    // stays with the caller.
    for (auto& arg : reversed)
      VariantClear(&arg);
    return hr;
  }

  // Frees the strings in the EXCEPINFO left by the test's last call; SysFreeString accepts a null
  // BSTR, so a test whose calls never failed frees nothing.
  void TearDown() override {
    SysFreeString(excep_.bstrDescription);
    SysFreeString(excep_.bstrSource);
    SysFreeString(excep_.bstrHelpFile);
  }

  ScopedRegistry registry_;
  ComPtr<IDispatch> dispatch_;
  // Filled by Invoke when a member fails, and read by the tests after call returns.
  EXCEPINFO excep_{};
  // Where Invoke reports the rgvarg index of a rejected argument.
  UINT argErr_ = 0;
};

// Names match without regard to case. The names after the first are the member's parameters, each
// mapped to its position, and a name that cannot be placed gets DISPID_UNKNOWN while the others
// are still filled.
TEST_F(DispatchTest, NamesIgnoreCaseAndUnknownNamesAreReported) {
  EXPECT_EQ(idOf(u"ECHO"), 1);
  EXPECT_EQ(idOf(u"decorate"), 7);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Decorate"), const_cast<LPOLESTR>(u"asuffix"),
                      const_cast<LPOLESTR>(u"nope")};
  DISPID ids[3];
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 7);
  EXPECT_EQ(ids[1], 2); // the parameter's position
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Missing")};
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  // Only IID_NULL is accepted as the interface argument.
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_IDispatch, unknown, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

// Describe takes six arguments of different kinds and joins them with bars, so each part of the
// result shows how one argument reached the member.
TEST_F(DispatchTest, PassesEveryInKindInDeclaredOrder) {
  VARIANT any = TextArg(u"fim");
  VARIANT flag;
  VariantInit(&flag);
  flag.vt = VT_BOOL;
  flag.boolVal = VARIANT_TRUE;
  VARIANT when;
  VariantInit(&when);
  when.vt = VT_DATE;
  when.date = 45651.5;
  VariantHolder result;
  // Traced: the text "17" arrives as 17, VARIANT_TRUE prints as -1, the date keeps four decimals,
  // and the text "2,5" is taken as two and a half and printed as 2.50.
  ASSERT_EQ(call(u"Describe", DISPATCH_METHOD,
                 {TextArg(u"texto"), TextArg(u"17"), flag, when, TextArg(u"2,5"), any}, result.get()),
            S_OK);
  ASSERT_EQ(result->vt, VT_BSTR);
  EXPECT_EQ(BstrToString(result->bstrVal), u"texto|17|-1|45651.5000|2.50|fim");
}

TEST_F(DispatchTest, ReturnsShortsEnumsAndInterfaces) {
  VariantHolder result;
  // Short returns twice its argument, so 21 comes back as 42 in a VT_I2; the method and
  // property-get flags are accepted together.
  ASSERT_EQ(call(u"Short", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {IntArg(21)}, result.get()), S_OK);
  EXPECT_EQ(result->vt, VT_I2);
  EXPECT_EQ(result->iVal, 42);
  VariantHolder color;
  // An enumeration comes back as a plain VT_I4 holding the enum's value.
  ASSERT_EQ(call(u"Color", DISPATCH_PROPERTYGET, {}, color.get()), S_OK);
  EXPECT_EQ(color->vt, VT_I4);
  EXPECT_EQ(color->lVal, tcGreen);
  VariantHolder lines;
  ASSERT_EQ(call(u"Lines", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, lines.get()), S_OK);
  ASSERT_EQ(lines->vt, VT_DISPATCH);
  // The interface-typed result is a VT_DISPATCH that also answers IID_IStrings.
  auto strings = ComPtr<IStrings>::queryFrom(lines->pdispVal, IID_IStrings);
  EXPECT_TRUE(strings);
}

TEST_F(DispatchTest, PropertyPutAndPutByReferenceAreAlike) {
  // Every put must name its value with DISPID_PROPERTYPUT, so this array supplies that one named
  // DISPID.
  DISPID named[] = {DISPID_PROPERTYPUT};
  ASSERT_EQ(call(u"Name", DISPATCH_PROPERTYPUT, {TextArg(u"um")}, nullptr, {named[0]}), S_OK);
  VariantHolder read;
  ASSERT_EQ(call(u"Name", DISPATCH_PROPERTYGET, {}, read.get()), S_OK);
  EXPECT_EQ(BstrToString(read->bstrVal), u"um");
  // A put by reference stores the value the same way a plain put does.
  ASSERT_EQ(call(u"Name", DISPATCH_PROPERTYPUTREF, {TextArg(u"dois")}, nullptr, {named[0]}), S_OK);
  VariantHolder again;
  ASSERT_EQ(call(u"Name", DISPATCH_PROPERTYGET, {}, again.get()), S_OK);
  EXPECT_EQ(BstrToString(again->bstrVal), u"dois");
  // An enumeration by ordinal, coerced from text.
  ASSERT_EQ(call(u"Color", DISPATCH_PROPERTYPUT, {TextArg(u"2")}, nullptr, {named[0]}), S_OK);
  VariantHolder color;
  ASSERT_EQ(call(u"Color", DISPATCH_PROPERTYGET, {}, color.get()), S_OK);
  EXPECT_EQ(color->lVal, tcBlue);
  // A put without the named value is refused.
  EXPECT_EQ(call(u"Name", DISPATCH_PROPERTYPUT, {TextArg(u"x")}), DISP_E_PARAMNOTOPTIONAL);
}

TEST_F(DispatchTest, IndexedPropertiesTakeTheIndexFirst) {
  // The index is given first and the value last. After reversal the value is rgvarg[0], the slot
  // that the named DISPID_PROPERTYPUT refers to.
  ASSERT_EQ(call(u"Cell", DISPATCH_PROPERTYPUT, {IntArg(3), TextArg(u"c3")}, nullptr, {DISPID_PROPERTYPUT}),
            S_OK);
  VariantHolder read;
  ASSERT_EQ(call(u"Cell", DISPATCH_PROPERTYGET, {IntArg(3)}, read.get()), S_OK);
  EXPECT_EQ(BstrToString(read->bstrVal), u"c3");
}

TEST_F(DispatchTest, FillsOutArgumentsByReference) {
  // Exactly typed storage.
  BSTR rest = nullptr;
  // The member writes a new BSTR through pbstrVal into rest, which the caller then owns and frees.
  VARIANT restRef;
  VariantInit(&restRef);
  restRef.vt = VT_BYREF | VT_BSTR;
  restRef.pbstrVal = &rest;
  VariantHolder first;
  // SplitFirst returns the first word and puts the remainder in its out parameter, so "a b c"
  // gives "a" and "b c".
  ASSERT_EQ(call(u"SplitFirst", DISPATCH_METHOD, {TextArg(u"a b c"), restRef}, first.get()), S_OK);
  EXPECT_EQ(BstrToString(first->bstrVal), u"a");
  EXPECT_EQ(BstrToString(rest), u"b c");
  SysFreeString(rest);
  // A VARIANT by reference, as script hosts pass: what it held is cleared and replaced.
  VARIANT holder = TextArg(u"anterior");
  VARIANT holderRef;
  VariantInit(&holderRef);
  holderRef.vt = VT_BYREF | VT_VARIANT;
  holderRef.pvarVal = &holder;
  // No result VARIANT is passed; the member still runs and fills its out argument.
  ASSERT_EQ(call(u"SplitFirst", DISPATCH_METHOD, {TextArg(u"x yz"), holderRef}, nullptr), S_OK);
  EXPECT_EQ(holder.vt, VT_BSTR);
  EXPECT_EQ(BstrToString(holder.bstrVal), u"yz");
  VariantClear(&holder);
  // An out argument passed by value has nowhere to go.
  EXPECT_EQ(call(u"SplitFirst", DISPATCH_METHOD, {TextArg(u"x y"), TextArg(u"")}, nullptr),
            DISP_E_TYPEMISMATCH);
  // The out argument is the second one given, so it sits at rgvarg[0] and puArgErr reports 0.
  EXPECT_EQ(argErr_, 0u);
}

// Fill's first argument is in/out. A VARIANT by reference holding a null dispatch is accepted and
// comes back holding the server's list.
TEST_F(DispatchTest, InOutListIsReplacedByTheServersList) {
  VARIANT list;
  VariantInit(&list);
  list.vt = VT_DISPATCH;
  list.pdispVal = nullptr;
  VARIANT listRef;
  VariantInit(&listRef);
  listRef.vt = VT_BYREF | VT_VARIANT;
  listRef.pvarVal = &list;
  VariantHolder found;
  // The count given becomes the list's length, and Fill returns true here.
  ASSERT_EQ(call(u"Fill", DISPATCH_METHOD, {listRef, IntArg(3)}, found.get()), S_OK);
  EXPECT_EQ(found->boolVal, VARIANT_TRUE);
  ASSERT_EQ(list.vt, VT_DISPATCH);
  auto strings = ComPtr<IStrings>::queryFrom(list.pdispVal, IID_IStrings);
  ASSERT_TRUE(strings);
  LONG count = 0;
  strings->Count(&count);
  EXPECT_EQ(count, 3);
  // Called again with the list it got: the old reference is released and a new one handed back.
  ASSERT_EQ(call(u"Fill", DISPATCH_METHOD, {listRef, IntArg(2)}, nullptr), S_OK);
  strings->Count(&count);
  EXPECT_EQ(count, 2); // the same list underneath, refilled
  // Releases the reference the server left in list.
  VariantClear(&list);
}

TEST_F(DispatchTest, InOutListByTypedReferenceIsNarrowedAndReplaced) {
  // A list of the host's own: narrowed to IStrings, released when the member hands back its list.
  auto mine = std::make_shared<VectorStringList>();
  ComPtr<IStrings> own;
  ASSERT_EQ(NewStringsView(mine, own.put()), S_OK);
  // The extra reference is the one the member's release consumes, so own keeps its own reference
  // throughout.
  IDispatch* held = own.get();
  held->AddRef();
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_DISPATCH;
  ref.ppdispVal = &held;
  ASSERT_EQ(call(u"Fill", DISPATCH_METHOD, {ref, IntArg(1)}), S_OK);
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, static_cast<IDispatch*>(own.get()));
  auto filled = ComPtr<IStrings>::queryFrom(held, IID_IStrings);
  LONG count = 0;
  filled->Count(&count);
  EXPECT_EQ(count, 1);
  // The reference written into held belongs to the caller.
  held->Release();
  // Something that is no list is refused before the member runs, and the caller's reference is kept.
  IDispatch* notAList = dispatch_.get();
  ref.ppdispVal = &notAList;
  EXPECT_EQ(call(u"Fill", DISPATCH_METHOD, {ref, IntArg(1)}), DISP_E_TYPEMISMATCH);
  // The list is the first of two arguments given, so it sits at rgvarg[1].
  EXPECT_EQ(argErr_, 1u);
  EXPECT_EQ(notAList, dispatch_.get());
}

// From the results, the second argument defaults to true, which upper-cases the text, and the
// third defaults to empty text, which appends nothing.
TEST_F(DispatchTest, OptionalArgumentsTakeTheirDeclaredDefaults) {
  struct Case {
    const char* name;
    std::vector<VARIANT> args;
    std::vector<DISPID> named;
    std::u16string result;
  };
  // VT_ERROR carrying DISP_E_PARAMNOTFOUND is how a caller skips a positional argument; the member
  // then gets the declared default.
  VARIANT missing;
  VariantInit(&missing);
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  VARIANT no;
  VariantInit(&no);
  no.vt = VT_BOOL;
  no.boolVal = VARIANT_FALSE;
  // In the named case, "#" goes last in args and is named by DISPID 2, the position GetIDsOfNames
  // gives aSuffix. The skipped second argument still defaults to true, giving "ABC#".
  Case cases[] = {
      {"one argument", {TextArg(u"abc")}, {}, u"ABC"},
      {"two arguments", {TextArg(u"abc"), no}, {}, u"abc"},
      {"all three", {TextArg(u"abc"), no, TextArg(u"!")}, {}, u"abc!"},
      {"a missing middle argument", {TextArg(u"abc"), missing, TextArg(u"?")}, {}, u"ABC?"},
      {"a named argument", {TextArg(u"abc"), TextArg(u"#")}, {2}, u"ABC#"},
  };
  for (auto& c : cases) {
    // Labels each failure with the case that produced it.
    SCOPED_TRACE(c.name);
    VariantHolder result;
    ASSERT_EQ(call(u"Decorate", DISPATCH_METHOD, c.args, result.get(), c.named), S_OK);
    EXPECT_EQ(BstrToString(result->bstrVal), c.result);
  }
}

TEST_F(DispatchTest, ReportsTheStandardStatuses) {
  // Too many, too few.
  EXPECT_EQ(call(u"Echo", DISPATCH_METHOD, {TextArg(u"a"), TextArg(u"b")}), DISP_E_BADPARAMCOUNT);
  // Echo takes exactly one argument and Sum takes two, so each count is off by one.
  EXPECT_EQ(call(u"Sum", DISPATCH_METHOD, {IntArg(1)}), DISP_E_BADPARAMCOUNT);
  // A value that cannot become the parameter's type: puArgErr names its place in rgvarg.
  EXPECT_EQ(call(u"Sum", DISPATCH_METHOD, {TextArg(u"um"), IntArg(2)}), DISP_E_TYPEMISMATCH);
  // "um" is the first of the two arguments given, so it sits at rgvarg index 1.
  EXPECT_EQ(argErr_, 1u);
  // 100000 lies outside the VT_I2 range of -32768 to 32767, so the status is overflow rather than
  // type mismatch.
  EXPECT_EQ(call(u"Short", DISPATCH_METHOD, {IntArg(100000)}), DISP_E_OVERFLOW);
  // Unknown DispID, wrong kind, interface not IID_NULL.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoke is called directly here with no arguments and with null EXCEPINFO and puArgErr, which
  // it accepts.
  EXPECT_EQ(dispatch_->Invoke(777, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(dispatch_->Invoke(10, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND); // Lines has no put
  EXPECT_EQ(dispatch_->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  // A named argument that names nothing.
  EXPECT_EQ(call(u"Echo", DISPATCH_METHOD, {TextArg(u"a")}, nullptr, {5}), DISP_E_PARAMNOTFOUND);
}

// The member's failure text travels two ways: into EXCEPINFO for this caller, and into the
// thread's error info.
TEST_F(DispatchTest, AFailingMemberFillsExcepInfoFromTheErrorInfo) {
  VariantHolder result;
  EXPECT_EQ(
      call(u"Fail", DISPATCH_METHOD, {TextArg(u"Caminho do certificado não pode ser vazio.")}, result.get()),
      DISP_E_EXCEPTION);
  EXPECT_EQ(excep_.scode, E_UNEXPECTED);
  EXPECT_EQ(BstrToString(excep_.bstrDescription), u"Caminho do certificado não pode ser vazio.");
  // Only the status and description are filled; the source stays null.
  EXPECT_EQ(excep_.bstrSource, nullptr);
  // The result VARIANT is left empty on failure.
  EXPECT_EQ(result->vt, VT_EMPTY);
  // The thread's error info stays for hosts that read it instead.
  EXPECT_EQ(nvs::test::TakeDescription(), u"Caminho do certificado não pode ser vazio.");
}

TEST_F(DispatchTest, AnExceptionNeverCrossesTheBoundary) {
  // A C++ exception thrown inside the member is caught and reported like a failure, with
  // E_UNEXPECTED and the exception's text.
  EXPECT_EQ(call(u"Throw", DISPATCH_METHOD, {TextArg(u"boom")}), DISP_E_EXCEPTION);
  EXPECT_EQ(excep_.scode, E_UNEXPECTED);
  EXPECT_EQ(BstrToString(excep_.bstrDescription), u"boom");
  // Empties the thread's error info so a later test on this thread does not find it.
  nvs::test::TakeDescription();
}

TEST_F(DispatchTest, TypeInfoDescribesTheInterface) {
  UINT count = 0;
  ASSERT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
  // One type description is offered, so index 0 is the only valid one.
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> bad;
  EXPECT_EQ(dispatch_->GetTypeInfo(1, 0, bad.put()), DISP_E_BADINDEX);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(dispatch_->GetTypeInfo(0, 0, info.put()), S_OK);

  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_ITestObject);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 16); // 13 members, 3 of them properties with a put
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
  EXPECT_EQ(attr->lcid, 1033u);
  info->ReleaseTypeAttr(attr);

  // Decorate: three arguments, the last two optional with defaults.
  FUNCDESC* func = nullptr;
  // GetFuncDesc takes a table position, not a DispID: position 6 holds Decorate, whose DispID is
  // 7.
  ASSERT_EQ(info->GetFuncDesc(6, &func), S_OK);
  EXPECT_EQ(func->memid, 7);
  EXPECT_EQ(func->invkind, INVOKE_FUNC);
  EXPECT_EQ(func->cParams, 3);
  EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_BSTR);
  EXPECT_EQ(func->lprgelemdescParam[1].tdesc.vt, VT_BOOL);
  EXPECT_EQ(func->lprgelemdescParam[1].paramdesc.wParamFlags,
            PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
  // The default of true matches the upper-casing seen when the second argument is omitted.
  EXPECT_EQ(func->lprgelemdescParam[1].paramdesc.pparamdescex->varDefaultValue.boolVal, VARIANT_TRUE);
  EXPECT_EQ(func->lprgelemdescParam[2].paramdesc.pparamdescex->varDefaultValue.vt, VT_BSTR);
  info->ReleaseFuncDesc(func);
  // With 16 entries the positions run from 0 to 15, so 16 is past the end.
  EXPECT_EQ(info->GetFuncDesc(16, &func), TYPE_E_ELEMENTNOTFOUND);

  // GetNames hands back BSTRs that the caller owns, and each one filled is wrapped so that it is
  // freed.
  BstrPtr names[4];
  BSTR raw[4] = {};
  UINT got = 0;
  ASSERT_EQ(info->GetNames(5, raw, 4, &got), S_OK); // SplitFirst
  for (UINT i = 0; i < got; ++i)
    names[i].reset(raw[i]);
  // SplitFirst yields its own name plus two parameter names, filling three of the four slots.
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(names[0].text(), u"SplitFirst");
  EXPECT_EQ(names[2].text(), u"aRest");

  BstrPtr name, doc;
  // MEMBERID_NIL asks about the interface itself rather than a member.
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.text(), u"ITestObject");
  EXPECT_EQ(doc.text(), u"Test object");
  EXPECT_EQ(info->GetDocumentation(4242, name.put(), nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  // Preset to non-null so the test can see GetTypeComp clear the out pointer when it refuses.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(info->GetTypeComp(&none), E_NOTIMPL);
  EXPECT_EQ(none, nullptr);
}

// A sink that records what it receives, for InvokeEvent.
struct RecordingSink : IDispatch {
  // Argument texts, in the order the raiser gave them.
  std::vector<std::u16string> received;
  DISPID lastId = 0;
  WORD lastFlags = 0;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The sink lives on the stack, so reference counting does nothing and returns a fixed value.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    EXPECT_TRUE(riid == IID_NULL);
    lastId = id;
    lastFlags = flags;
    // Walks rgvarg from its end to undo the reversal the raiser applied, reading every argument as
    // a BSTR.
    for (UINT i = params->cArgs; i > 0; --i)
      received.push_back(BstrToString(params->rgvarg[i - 1].bstrVal));
    return E_FAIL; // a failing handler: its status reaches the raiser, nothing else
  }
};

TEST(InvokeEvent, PassesTextsInReverseOrderAsAMethodCall) {
  RecordingSink sink;
  // InvokeEvent returns the sink's own status, here E_FAIL.
  EXPECT_EQ(InvokeEvent(&sink, 202, {u"nome", u"id", u"arquivo.log", u"conteúdo"}), E_FAIL);
  EXPECT_EQ(sink.lastId, 202);
  EXPECT_EQ(sink.lastFlags, DISPATCH_METHOD);
  EXPECT_EQ(sink.received, (std::vector<std::u16string>{u"nome", u"id", u"arquivo.log", u"conteúdo"}));
  // With no sink there is nothing to call, and S_OK comes back.
  EXPECT_EQ(InvokeEvent(nullptr, 1, {u"x"}), S_OK);
}

// The server's own type library: every member with its DispID, in vtable order, as the tables say.
TEST(FendraGovXTables, HoldEveryInterfaceMemberAndCoclass) {
  namespace tlb = nvs::tlb::FendraGovX;
  const TypeLibDesc& lib = tlb::kLibrary;
  EXPECT_EQ(GuidToString(*lib.libid), u"{A3018573-1288-41C0-A5F2-DE15171F99F3}");
  EXPECT_EQ(lib.majorVersion, 1);
  EXPECT_EQ(lib.minorVersion, 0);
  EXPECT_EQ(lib.lcid, 1033u);
  EXPECT_EQ(lib.interfaceCount, 9);
  EXPECT_EQ(lib.enumCount, 6);
  // vtableEntries counts table entries and dispids counts distinct DispIDs. A property with get
  // and put takes two entries under one DispID, so kIHttpSettings carries 17 DispIDs over 32
  // entries.
  struct Expect {
    const InterfaceDesc& desc;
    int vtableEntries;
    int dispids;
    DISPID first;
    DISPID last;
  } expected[] = {
      {tlb::kInvsGovX, 48, 45, 201, 250},        {tlb::kInvsGovUtils, 69, 68, 201, 267},
      {tlb::kIHttpSettings, 32, 17, 201, 217},   {tlb::kIInvokeOptions, 8, 4, 201, 204},
      {tlb::kISignerSettings, 20, 10, 202, 211}, {tlb::kIEmailSettings, 25, 13, 201, 213},
      {tlb::kIPrintSettings, 20, 10, 201, 210},  {tlb::kInvsGovXEvents, 4, 4, 201, 207},
      {tlb::kIGovUtilsEvents, 2, 2, 201, 202},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(nvs::StringToUtf8(e.desc.name));
    EXPECT_EQ(e.desc.funcCount, e.vtableEntries);
    std::set<DISPID> ids;
    for (uint16_t i = 0; i < e.desc.funcCount; ++i) {
      ids.insert(e.desc.funcs[i].dispid);
      // Only dual interfaces are checked for vtable positions, which must equal table order;
      // kInvsGovXEvents, flagged only as dispatchable, skips this check.
      if (e.desc.flags & TYPEFLAG_FDUAL) {
        EXPECT_EQ(e.desc.funcs[i].vtableIndex, i);
      }
    }
    EXPECT_EQ(static_cast<int>(ids.size()), e.dispids);
    EXPECT_EQ(e.desc.funcs[0].dispid, e.first);
    EXPECT_EQ(e.desc.funcs[e.desc.funcCount - 1].dispid, e.last);
  }
  EXPECT_EQ(std::u16string(tlb::kInvsGovX.doc), u"Dispatch interface for nvsGovX Object");
  EXPECT_EQ(std::u16string(tlb::kInvsGovXEvents.doc), u"Events interface for nvsGovX Object");
  EXPECT_EQ(tlb::kInvsGovXEvents.flags, TYPEFLAG_FDISPATCHABLE);

  // Property getters come before their setters, under one DispID.
  const FuncDesc* getter = FindMember(tlb::kInvsGovUtils, 253, INVOKE_PROPERTYGET);
  const FuncDesc* setter = FindMember(tlb::kInvsGovUtils, 253, INVOKE_PROPERTYPUT);
  ASSERT_TRUE(getter && setter);
  // The setter sits in the vtable slot right after its getter.
  EXPECT_EQ(getter->vtableIndex + 1, setter->vtableIndex);
  // DecompressBase64Gz: the optional arguments and their defaults.
  const FuncDesc* decompress = FindMember(tlb::kInvsGovUtils, 235, INVOKE_FUNC);
  ASSERT_NE(decompress, nullptr);
  ASSERT_EQ(decompress->paramCount, 4);
  EXPECT_TRUE(decompress->params[1].optional);
  EXPECT_EQ(decompress->params[1].defaultNumber, -1);
  EXPECT_EQ(std::u16string(decompress->params[2].defaultText), u"");
  // The out text and the in/out list of the XPath members.
  const FuncDesc* single = FindMember(tlb::kInvsGovUtils, 207, INVOKE_FUNC);
  EXPECT_EQ(single->params[2].direction, ParamDirection::Out);
  const FuncDesc* nodes = FindMember(tlb::kInvsGovUtils, 211, INVOKE_FUNC);
  EXPECT_EQ(nodes->params[2].direction, ParamDirection::InOut);
  EXPECT_TRUE(*nodes->params[2].typeGuid == IID_IStrings);

  ASSERT_EQ(lib.coclassCount, 7);
  const char16_t* names[] = {u"nvsGovX",       u"nvsGovUtils",  u"PrintSettings", u"SignerSettings",
                             u"InvokeOptions", u"HttpSettings", u"EmailSettings"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(std::u16string(lib.coclasses[i].name), names[i]);
  EXPECT_EQ(GuidToString(*tlb::kClass_nvsGovX.clsid), u"{C255CD52-BC69-4067-BC71-37D8F618527B}");
  EXPECT_EQ(std::u16string(tlb::kClass_nvsGovX.doc), u"nvsGovX Object");
  EXPECT_EQ(tlb::kClass_nvsGovUtils.defaultSource, &tlb::kIGovUtilsEvents);
  EXPECT_EQ(tlb::kClass_HttpSettings.defaultSource, nullptr);
  // TReportFormat keeps its declaration order.
  EXPECT_EQ(std::u16string(lib.enums[3].values[0].name), u"rfHTML");
  EXPECT_EQ(lib.enums[3].values[0].value, 2);
  // rfPDF is 1, while rfHTML, declared first, is 2: the table keeps declaration order, not value
  // order.
  EXPECT_EQ(rfPDF, 1);
}

} // namespace
