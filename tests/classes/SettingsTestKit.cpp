/*
 * Helpers that drive the settings objects the way a script host does. SettingsOwner builds each
 * engine owner and a settings object linked to it, and Release frees the engines before dropping
 * the settings pointers. Late wraps an object's IDispatch: get and put resolve a name through
 * idOf, call invoke and keep the exception description. Its typed readers check the status and
 * variant type and return a marker on a mismatch. ExpectTextsReachTheEngine uses put and text to
 * check each string against an engine getter.
 */
#include "SettingsTestKit.h"

#include "FendraGovX_tables.h"

namespace nvs {

// A function-local static, so the one server for the type library is built on first use and shared
// by every test.
ComServer& ThisServer() {
  static ComServer server(tlb::FendraGovX::kLibrary);
  return server;
}

namespace test {

using platform::com::ComPtr;
using platform::com::VariantHolder;

// Each settings object is made over its engine owner's Link(), which works because the header
// declares the engine owners before the settings pointers, and members are initialized in that
// order.
SettingsOwner::SettingsOwner()
    : httpSettings(MakeAutoObject<THttpSettings>(http.Link())),
      signerSettings(MakeAutoObject<TSignerSettings>(signer.Link())),
      emailSettings(MakeAutoObject<TEmailSettings>(email.Link())),
      printSettings(MakeAutoObject<TPrintSettings>(print.Link())) {}

// The destructor calls this too, so after an explicit call it runs a second time at destruction.
void SettingsOwner::Release() {
  http.Free();
  signer.Free();
  email.Free();
  print.Free();
  httpSettings = nullptr;
  signerSettings = nullptr;
  emailSettings = nullptr;
  printSettings = nullptr;
}

Late::Late(IUnknown* aObject) {
  // An object without IDispatch fails the test and leaves dispatch_ empty.
  EXPECT_EQ(aObject->QueryInterface(IID_IDispatch, dispatch_.putVoid()), S_OK);
}

DISPID Late::idOf(const char16_t* aName) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(aName)};
  DISPID id = DISPID_UNKNOWN;
  // One name, locale 0; an unknown name fails the test and returns DISPID_UNKNOWN.
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << StringToUtf8(aName);
  return id;
}

HRESULT Late::invoke(DISPID aId, WORD aFlags, DISPPARAMS& aParams, VARIANT* aResult) {
  // Zeroed so the BSTR fields are null unless Invoke fills them. All three are freed after the
  // call, and description_ is overwritten on every call.
  EXCEPINFO excep{};
  UINT argErr = 0;
  const HRESULT hr = dispatch_->Invoke(aId, IID_NULL, 0, aFlags, &aParams, aResult, &excep, &argErr);
  description_ = platform::com::BstrToString(excep.bstrDescription);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  return hr;
}

HRESULT Late::get(const char16_t* aName, VARIANT* aResult) {
  // A property get passes no arguments.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return invoke(idOf(aName), DISPATCH_PROPERTYGET, none, aResult);
}

HRESULT Late::put(const char16_t* aName, VARIANT aValue, WORD aFlags) {
  // A put must name its single argument DISPID_PROPERTYPUT. aValue is cleared after the call, so a
  // fresh TextArg passed in is freed here.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&aValue, &named, 1, 1};
  const HRESULT hr = invoke(idOf(aName), aFlags, params, nullptr);
  VariantClear(&aValue);
  return hr;
}

namespace {

// Records a failed status with the property name and the call's description, and a wrong variant
// type, without stopping the test.
void expectRead(HRESULT aStatus, const char16_t* aName, const VARIANT& aValue, VARTYPE aType,
                const String& aDescription) {
  EXPECT_EQ(aStatus, S_OK) << StringToUtf8(aName) << ": " << StringToUtf8(aDescription);
  EXPECT_EQ(aValue.vt, aType) << StringToUtf8(aName);
}

} // namespace

// On a wrong type it returns a marker instead of a value, here ?, and -12345 or 12345 in the
// readers below, since expectRead has already failed the test.
String Late::text(const char16_t* aName) {
  VariantHolder value;
  expectRead(get(aName, value.get()), aName, *value.get(), VT_BSTR, description_);
  return value->vt == VT_BSTR ? platform::com::BstrToString(value->bstrVal) : String(u"?");
}

int32_t Late::integer(const char16_t* aName) {
  VariantHolder value;
  expectRead(get(aName, value.get()), aName, *value.get(), VT_I4, description_);
  return value->vt == VT_I4 ? value->lVal : -12345;
}

VARIANT_BOOL Late::boolean(const char16_t* aName) {
  VariantHolder value;
  expectRead(get(aName, value.get()), aName, *value.get(), VT_BOOL, description_);
  return value->vt == VT_BOOL ? value->boolVal : VARIANT_BOOL(12345);
}

ComPtr<IDispatch> Late::object(const char16_t* aName) {
  VariantHolder value;
  expectRead(get(aName, value.get()), aName, *value.get(), VT_DISPATCH, description_);
  ComPtr<IDispatch> result;
  // Queries IDispatch again so that result holds a reference of its own, apart from value.
  if (value->vt == VT_DISPATCH && value->pdispVal)
    value->pdispVal->QueryInterface(IID_IDispatch, result.putVoid());
  return result;
}

void ExpectTextsReachTheEngine(Late& aSettings, const std::vector<EngineText>& aProperties,
                               const std::vector<String>& aEndings) {
  for (const EngineText& property : aProperties) {
    SCOPED_TRACE(u8(property.name));
    for (const String& ending : aEndings) {
      // Each value is "valor de ", the name and one ending; the put must succeed, and both the
      // engine getter and a late read must give the exact text back.
      const String value = String(u"valor de ") + property.name + ending;
      ASSERT_EQ(aSettings.put(property.name, TextArg(value)), S_OK) << u8(aSettings.description());
      EXPECT_EQ(property.engine(), value);
      EXPECT_EQ(aSettings.text(property.name), value);
    }
  }
}

} // namespace test
} // namespace nvs

// The print runs reach fontconfig, which keeps a few bytes it allocates once, while parsing its configuration
// files, for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
