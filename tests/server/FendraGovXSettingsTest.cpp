// The settings coclasses of FendraGovX.ocx as a host meets them: registered at load, creatable by ProgID,
// late-bound by name; made this way they view no engine object, so only HttpSettings.Retry answers.
#include "ServerTestKit.h"

#include "FendraGovX.h"

#include "base/nvsText.h"

#include <gtest/gtest.h>

namespace {

using namespace nvs::platform::com;
using nvs::test::ScopedRegistry;

// The description the server puts in EXCEPINFO when a settings member needs an engine object that
// is not there.
constexpr std::u16string_view kNotBound = u"Objeto de configurações não está vinculado a um objeto nvsGovX.";

// Resolves the name, checks its DispID, and then calls it; only a get receives the result VARIANT.
// The EXCEPINFO strings are freed after the description is copied.
HRESULT invoke(IDispatch* aObject, const char16_t* aName, WORD aFlags, VARIANT* aValue,
               std::u16string& aError, DISPID aExpectedId) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(aName)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(aObject->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, aExpectedId);
  DISPID named = DISPID_PROPERTYPUT;
  // A put passes its one value as the named argument DISPID_PROPERTYPUT, which IDispatch requires
  // of property puts.
  DISPPARAMS params = aFlags == DISPATCH_PROPERTYPUT ? DISPPARAMS{aValue, &named, 1, 1} : DISPPARAMS{};
  EXCEPINFO excep{};
  const HRESULT hr = aObject->Invoke(id, IID_NULL, 0, aFlags, &params,
                                     aFlags == DISPATCH_PROPERTYGET ? aValue : nullptr, &excep, nullptr);
  aError = BstrToString(excep.bstrDescription);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  return hr;
}

TEST(FendraGovXSettings, AHostCreatesThemByProgIdAndOnlyRetryWorksWithoutAnNvsGovX) {
  ScopedRegistry registry;
  nvs::test::ServerExports server(NVS_FENDRAGOVX_OCX);
  ASSERT_EQ(server.install(1, u"USER"), S_OK);
  struct Case {
    const char16_t* progId;
    const char16_t* member;
    DISPID id;
  } cases[] = {
      {u"FendraGovX.HttpSettings", u"Timeout", 203},
      {u"FendraGovX.SignerSettings", u"IdTag", 203},
      {u"FendraGovX.InvokeOptions", u"IgnoreInvalidCerts", 202},
      {u"FendraGovX.EmailSettings", u"CC", 212},
      {u"FendraGovX.PrintSettings", u"DataSources", 207},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nvs::StringToUtf8(c.progId));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(c.progId, &clsid), S_OK);
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.putVoid()), S_OK);
    // A live object keeps the module from unloading.
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    std::u16string error;
    VariantHolder value;
    // Every listed member fails, because an object made by ProgID is bound to nothing.
    EXPECT_EQ(invoke(object.get(), c.member, DISPATCH_PROPERTYGET, value.get(), error, c.id),
              DISP_E_EXCEPTION);
    EXPECT_EQ(error, kNotBound);
  }
  ComPtr<IHttpSettings> http;
  ASSERT_EQ(
      CoCreateInstance(CLSID_HttpSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IHttpSettings, http.putVoid()),
      S_OK);
  // Retry keeps its own value without a binding, while Timeout still fails with E_UNEXPECTED.
  ASSERT_EQ(http->put_Retry(1), S_OK);
  VARIANT_BOOL retry = 0;
  ASSERT_EQ(http->get_Retry(&retry), S_OK);
  EXPECT_EQ(retry, 1);
  LONG timeout = 0;
  EXPECT_EQ(http->get_Timeout(&timeout), E_UNEXPECTED);
  // Releasing the last object lets DllCanUnloadNow answer S_OK.
  http = nullptr;
  EXPECT_EQ(server.canUnloadNow(), S_OK);
  ASSERT_EQ(server.install(0, u"USER"), S_OK);
}

} // namespace
