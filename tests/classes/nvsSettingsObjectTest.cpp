// What every settings object shares: its type information and error-info support, the server's count of
// living objects, and the detach rule for an object that views no engine object (made by a host through
// the class factory, or kept after its owner went), checked under the sanitizers.
#include "SettingsTestKit.h"

#include "FendraGovX_tables.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

using platform::com::ComPtr;
using platform::com::VariantHolder;
using test::BoolArg;
using test::IntArg;
using test::Late;
using test::SettingsOwner;
using test::TextArg;
using test::u8;

// Every member of the two views that needs the engine object, read and written.
const char16_t* const kHttpMembers[] = {u"ContentTypeUTF8",
                                        u"LastResponse",
                                        u"Timeout",
                                        u"RemoveBOM",
                                        u"IgnoreInvalidCertificates",
                                        u"CertificateName",
                                        u"Pincode",
                                        u"Proxy",
                                        u"ProxyUser",
                                        u"ProxyPassword",
                                        u"SecuredConnection",
                                        u"CertificateType",
                                        u"CertificatePath",
                                        u"CertificatePassword",
                                        u"Encoding"};
// SignerSettings members that fail on a detached object.
const char16_t* const kSignerMembers[] = {u"CertificateName", u"IdTag",
                                          u"XmlElement",      u"XPathParentNodeSign",
                                          u"AdditionalData",  u"AllowedTransformations",
                                          u"Pincode",         u"CertificateType",
                                          u"CertificatePath", u"CertificatePassword"};
const char16_t* const kEmailMembers[] = {u"Server",   u"Authentication", u"SenderEmail",   u"Subject",
                                         u"Message",  u"Login",          u"Password",      u"Port",
                                         u"Timeout",  u"Nickname",       u"isContentHTML", u"CC",
                                         u"BCC"};
// Every PrintSettings member. Only the factory-made print object is checked with them, because the
// kept-after-owner test does not run them on print.
const char16_t* const kPrintMembers[] = {u"RTMFile", u"PrinterName", u"SaveAs",       u"XML",  u"Params",
                                         u"Copies",  u"DataSources", u"ReportFormat", u"Logo", u"ReportDuplex"};
// InvokeOptions members that fail on a detached object.
const char16_t* const kOptionMembers[] = {u"NoValueForEmptySOAPAction", u"IgnoreInvalidCerts",
                                          u"NoSOAPActionHeader", u"AutoCheckAccessPointViaUDDI"};

// On a detached object, every listed member fails a read with DISP_E_EXCEPTION and
// kSettingsNotBound and leaves the out VARIANT empty. A write of the integer 1 fails the same way
// for all members except the two skipped below.
template <std::size_t N> void expectDetached(Late& aObject, const char16_t* const (&aMembers)[N]) {
  for (const char16_t* name : aMembers) {
    SCOPED_TRACE(u8(name));
    VariantHolder value;
    EXPECT_EQ(aObject.get(name, value.get()), DISP_E_EXCEPTION);
    EXPECT_EQ(aObject.description(), kSettingsNotBound);
    EXPECT_EQ(value->vt, VT_EMPTY);
    // LastResponse and Nickname are checked only for reads.
    if (String(name) == u"LastResponse" || String(name) == u"Nickname")
      continue;
    EXPECT_EQ(aObject.put(name, IntArg(1)), DISP_E_EXCEPTION);
    EXPECT_EQ(aObject.description(), kSettingsNotBound);
  }
}

// Retry is not among the engine members. On a detached object it still accepts a write and reads
// back what was written.
void expectRetryWorks(Late& aHttp) {
  ASSERT_EQ(aHttp.put(u"Retry", BoolArg(VARIANT_TRUE)), S_OK);
  EXPECT_EQ(aHttp.boolean(u"Retry"), VARIANT_TRUE);
}

TEST(SettingsObject, KeptAfterItsOwnerWentEveryEngineMemberFailsCleanly) {
  auto owner = std::make_unique<SettingsOwner>();
  Late http(owner->httpSettings.get());
  Late signer(owner->signerSettings.get());
  Late email(owner->emailSettings.get());
  Late print(owner->printSettings.get());
  Late options(http.object(u"InvokeOptions").get());
  // This write succeeds while the owner lives. It contrasts with the same member failing after the
  // reset.
  ASSERT_EQ(http.put(u"Timeout", IntArg(5)), S_OK);
  // The owner is destroyed while the wrappers still hold references to its settings objects.
  owner.reset();
  expectDetached(http, kHttpMembers);
  expectDetached(signer, kSignerMembers);
  expectDetached(email, kEmailMembers);
  expectDetached(options, kOptionMembers);
  expectRetryWorks(http);
  EXPECT_TRUE(http.object(u"InvokeOptions")) << "the same view, detached as well";
  // Early binding: E_UNEXPECTED, and a read leaves its out parameter null.
  IHttpSettings* early = nullptr;
  ASSERT_EQ(http.dispatch()->QueryInterface(IID_IHttpSettings, reinterpret_cast<void**>(&early)), S_OK);
  // text starts as a real BSTR so the test can see the failing getter null it. kept holds the
  // pointer so it can still be freed.
  BSTR text = SysAllocString(u"lixo");
  BSTR kept = text;
  EXPECT_EQ(early->get_Encoding(&text), E_UNEXPECTED);
  EXPECT_EQ(text, nullptr);
  SysFreeString(kept);
  early->Release();
}

TEST(SettingsObject, MadeByAHostThroughItsFactoryItViewsNothing) {
  ComServer& server = ThisServer();
  server.AddFactory<TPrintSettings>(tlb::FendraGovX::kClass_PrintSettings);
  server.AddFactory<TSignerSettings>(tlb::FendraGovX::kClass_SignerSettings);
  server.AddFactory<TInvokeOptions>(tlb::FendraGovX::kClass_InvokeOptions);
  server.AddFactory<THttpSettings>(tlb::FendraGovX::kClass_HttpSettings);
  server.AddFactory<TEmailSettings>(tlb::FendraGovX::kClass_EmailSettings);
  // Creates an object with no outer unknown through the class factory and asks for IDispatch.
  const auto make = [&](REFCLSID aClass) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(server.GetClassObject(aClass, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IDispatch> object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.putVoid()), S_OK);
    return object;
  };
  {
    Late http(make(CLSID_HttpSettings).get());
    Late signer(make(CLSID_SignerSettings).get());
    Late options(make(CLSID_InvokeOptions).get());
    Late email(make(CLSID_EmailSettings).get());
    Late print(make(CLSID_PrintSettings).get());
    expectDetached(http, kHttpMembers);
    expectDetached(signer, kSignerMembers);
    expectDetached(email, kEmailMembers);
    expectDetached(print, kPrintMembers);
    expectDetached(options, kOptionMembers);
    expectRetryWorks(http);
    // While these objects live, the server reports that it cannot unload.
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
  }
  // The objects were released at the end of the block above. Once the factories are removed as
  // well, nothing keeps the server loaded.
  server.RemoveFactories();
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST(SettingsObject, IsCountedAliveUntilItsLastReleaseEvenAfterItsOwner) {
  ComServer& server = ThisServer();
  ASSERT_EQ(server.CanUnloadNow(), S_OK);
  ComPtr<IDispatch> kept;
  {
    SettingsOwner owner;
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    // kept takes its own reference through the inner object, so it outlives the owner's scope.
    owner.signerSettings->queryInner(IID_IDispatch, kept.putVoid());
  }
  // The owner is gone but one reference remains, so the server still counts a living object.
  EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
  kept = nullptr;
  EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

// Each settings object reports exactly one type info at index 0 and DISP_E_BADINDEX at index 1. It
// answers error info only for its own interface and refuses a query for another settings
// interface.
TEST(SettingsObject, AnswersTypeInformationAndErrorInfoForItsOwnInterfaceOnly) {
  SettingsOwner owner;
  struct Case {
    IUnknown* object;
    const IID& iid;
    const char16_t* member;
    DISPID id;
  } cases[] = {
      {owner.httpSettings->innerUnknown(), IID_IHttpSettings, u"Retry", 209},
      {owner.signerSettings->innerUnknown(), IID_ISignerSettings, u"AllowedTransformations", 207},
      {owner.emailSettings->innerUnknown(), IID_IEmailSettings, u"isContentHTML", 211},
      {owner.printSettings->innerUnknown(), IID_IPrintSettings, u"Copies", 206},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.member));
    Late late(c.object);
    UINT count = 0;
    ASSERT_EQ(late.dispatch()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(late.dispatch()->GetTypeInfo(0, 0, info.put()), S_OK);
    EXPECT_TRUE(info);
    ComPtr<ITypeInfo> none;
    EXPECT_EQ(late.dispatch()->GetTypeInfo(1, 0, none.put()), DISP_E_BADINDEX);
    EXPECT_EQ(late.idOf(c.member), c.id);
    // The foreign interface is HttpSettings for the email object and EmailSettings for every other
    // object.
    const IID& foreign = c.iid == IID_IEmailSettings ? IID_IHttpSettings : IID_IEmailSettings;
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(c.object->QueryInterface(IID_ISupportErrorInfo, support.putVoid()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(c.iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(foreign), S_FALSE);
    ComPtr<IUnknown> other;
    EXPECT_EQ(c.object->QueryInterface(foreign, other.putVoid()), E_NOINTERFACE);
  }
}

} // namespace
} // namespace nvs
