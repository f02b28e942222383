// Automation objects as a host sees them: the roads of a failure (trimmed from an engine's reporting
// operation, unchanged from plain operations and the class's own code), IDispatch and ISupportErrorInfo over
// the coclass's type information, and the single-sink connection point.
#include "ServerTestKit.h"

#include "base/nvsText.h"

#include <gtest/gtest.h>

namespace {

using namespace nvs::platform::com;
using nvs::test::RecordingSink;
using nvs::test::RegisteredServerTest;

using AutoObject = RegisteredServerTest;

// Which member of the test object raises the failure; SettingsInterface goes through ChildFail.
enum class Road { Reporting, Plain, Own, SettingsInterface };

struct FailureCase {
  Road road;
  std::u16string message;
  std::u16string arrives;
};

// The BSTR lives only for the call; the final return is reached only by a value outside the enum,
// which the expectations below would then report.
HRESULT fail(IFrameTest& aFrame, Road aRoad, const std::u16string& aMessage) {
  BstrPtr message(aMessage);
  switch (aRoad) {
  case Road::Reporting:
    return aFrame.ReportingFail(message.get());
  case Road::Plain:
    return aFrame.PlainFail(message.get());
  case Road::Own:
    return aFrame.OwnFail(message.get());
  case Road::SettingsInterface:
    return aFrame.ChildFail(message.get());
  }
  return S_OK;
}

TEST_F(AutoObject, FailuresReachTheHostTrimmedOnlyFromEngineReportingOperations) {
  // Reporting trims trailing full stops, blanks and control characters but keeps "!" and inner
  // dots as in "1.2.3"; text left empty, as from " . .. \x01", becomes the system text for
  // E_UNEXPECTED. The other roads keep the text as given.
  const FailureCase cases[] = {
      {Road::Reporting, u"Não foi possível carregar o vencimento do certificado.",
       u"Não foi possível carregar o vencimento do certificado"},
      {Road::Reporting, u"Certificado não configurado!", u"Certificado não configurado!"},
      {Road::Reporting, u"Falha na conexão. \r\n", u"Falha na conexão"},
      {Road::Reporting, u"Versão 1.2.3 inválida .\t. ", u"Versão 1.2.3 inválida"},
      {Road::Reporting, u" . .. \x01", u"Falha catastrófica"},
      {Road::Reporting, u"", u"Falha catastrófica"},
      {Road::SettingsInterface, u"Valor inválido.\n", u"Valor inválido"},
      {Road::Plain, u"Falha na conexão. \r\n", u"Falha na conexão. \r\n"},
      {Road::Plain, u"Não foi possível carregar o vencimento do certificado.",
       u"Não foi possível carregar o vencimento do certificado."},
      {Road::Own, u"Certificado não configurado. ", u"Certificado não configurado. "},
      {Road::Own, u" . ", u" . "},
  };
  // One frame serves every case; each case takes the error object before the next call, so no case
  // can see an earlier one's description.
  ComPtr<IFrameTest> frame = createFrame();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(nvs::StringToUtf8(c.message));
    EXPECT_EQ(fail(*frame.get(), c.road, c.message), E_UNEXPECTED);
    const auto info = nvs::test::TakeErrorInfo();
    ASSERT_TRUE(info.present);
    EXPECT_EQ(info.description, c.arrives);
    // The error object names IID_IUnknown as its interface and leaves source and help empty,
    // whatever the road.
    EXPECT_TRUE(info.guid == IID_IUnknown);
    EXPECT_EQ(info.source, u"");
    EXPECT_EQ(info.helpFile, u"");
    EXPECT_EQ(info.helpContext, 0u);
  }
}

TEST_F(AutoObject, LateBoundFailuresCarryTheStatusAndTextInExcepInfo) {
  ComPtr<IFrameTest> frame = createFrame();
  for (const auto& [member, arrives] :
       {std::pair<std::u16string, std::u16string>{u"ReportingFail", u"Sem rede"},
        {u"PlainFail", u"Sem rede. "}}) {
    SCOPED_TRACE(nvs::StringToUtf8(member));
    DISPID dispid = DISPID_UNKNOWN;
    std::u16string name = member;
    // GetIDsOfNames takes non-const LPOLESTR, so the name points into a local copy rather than
    // into the loop variable.
    LPOLESTR names[] = {name.data()};
    ASSERT_EQ(frame->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(u"Sem rede. ");
    // Fields in order: arguments, named-argument IDs, argument count, named count; one positional
    // argument, no named ones.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXCEPINFO info{};
    // Through Invoke a failure comes back as DISP_E_EXCEPTION, with the real status in scode and
    // the same trimming as the early-bound call.
    EXPECT_EQ(frame->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_UNEXPECTED);
    EXPECT_EQ(BstrToString(info.bstrDescription), arrives);
    // The caller owns the strings Invoke left in EXCEPINFO and frees them.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    VariantClear(&arg);
    // Drops the error object the failed call also set, so the next member starts clean.
    nvs::test::TakeErrorInfo();
  }
}

TEST_F(AutoObject, DispatchAndErrorInfoSupportFollowTheDefaultInterface) {
  ComPtr<IFrameTest> frame = createFrame();
  UINT count = 0;
  ASSERT_EQ(frame->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> typeInfo;
  // Index 1 is past the single type info; the failure must leave the out pointer empty.
  EXPECT_EQ(frame->GetTypeInfo(1, 0, typeInfo.put()), DISP_E_BADINDEX);
  EXPECT_FALSE(typeInfo);
  ASSERT_EQ(frame->GetTypeInfo(0, 1046, typeInfo.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(typeInfo->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_IFrameTest);
  typeInfo->ReleaseTypeAttr(attr);

  auto support = ComPtr<ISupportErrorInfo>::queryFrom(frame.get(), IID_ISupportErrorInfo);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFrameTest), S_OK);
  // Error info is supported only for the default interface; the child's interface answers S_FALSE.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IChildTest), S_FALSE);

  // A settings-like child made by the object itself answers IDispatch like a factory-made object.
  ComPtr<IChildTest> child;
  ASSERT_EQ(frame->get_Child(child.put()), S_OK);
  ASSERT_EQ(child->GetTypeInfo(0, 0, typeInfo.put()), S_OK);
  ASSERT_EQ(typeInfo->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_IChildTest);
  typeInfo->ReleaseTypeAttr(attr);
  EXPECT_FALSE(ComPtr<IConnectionPointContainer>::queryFrom(child.get(), IID_IConnectionPointContainer));
}

class Events : public RegisteredServerTest {
protected:
  void SetUp() override {
    RegisteredServerTest::SetUp();
    frame_ = createFrame();
    auto container =
        ComPtr<IConnectionPointContainer>::queryFrom(frame_.get(), IID_IConnectionPointContainer);
    ASSERT_TRUE(container);
    ASSERT_EQ(container->FindConnectionPoint(IID_IFrameTestEvents, point_.put()), S_OK);
    // A non-null sentinel shows the failing lookup writes nullptr rather than leaving the pointer
    // untouched.
    IConnectionPoint* other = reinterpret_cast<IConnectionPoint*>(1);
    EXPECT_EQ(container->FindConnectionPoint(IID_IFrameTest, &other), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other, nullptr);
  }
  // The point is released before the frame that made it.
  void TearDown() override {
    point_.reset();
    frame_.reset();
  }

  std::u16string notify(const std::u16string& aText) {
    BstrPtr text(aText), result;
    // The number 2 comes back to a sink as the event's second argument, the text "2".
    EXPECT_EQ(frame_->Notify(text.get(), 2, result.put()), S_OK);
    return result.text();
  }

  ComPtr<IFrameTest> frame_;
  ComPtr<IConnectionPoint> point_;
};

TEST_F(Events, OneSinkAtATimeWithCookieOne) {
  // With no sink connected Notify still returns its result.
  EXPECT_EQ(notify(u"sem ouvinte"), u"notificado: sem ouvinte"); // no sink: nothing happens

  RecordingSink first, second;
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(&first, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(point_->Advise(&second, &cookie), CONNECT_E_CANNOTCONNECT);
  // The refused sink was never AddRef'd, so it holds no reference.
  EXPECT_EQ(second.references(), 0u); // refused before it was asked anything
  EXPECT_EQ(point_->Unadvise(2), CONNECT_E_NOCONNECTION);

  EXPECT_EQ(notify(u"olá"), u"notificado: olá");
  ASSERT_EQ(first.events.size(), 1u); // the first sink stayed connected
  EXPECT_EQ(first.events[0].dispid, 1);
  EXPECT_EQ(first.events[0].args, (std::vector<std::u16string>{u"olá", u"2"}));

  ASSERT_EQ(point_->Unadvise(1), S_OK);
  EXPECT_EQ(point_->Unadvise(1), CONNECT_E_NOCONNECTION);
  // Unadvise releases every reference the point held, and the next Advise hands out cookie 1 again
  // because only one sink is ever connected.
  EXPECT_EQ(first.references(), 0u);
  ASSERT_EQ(point_->Advise(&second, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  notify(u"segundo");
  EXPECT_EQ(first.events.size(), 1u);
  ASSERT_EQ(second.events.size(), 1u);
  ASSERT_EQ(point_->Unadvise(1), S_OK);
}

TEST_F(Events, FailingOrThrowingSinksDoNotDisturbTheCall) {
  // A sink that returns a failure or throws must not change Notify's result nor leave an error
  // object behind.
  for (auto mode : {RecordingSink::Mode::ReturnFailure, RecordingSink::Mode::Throw}) {
    SCOPED_TRACE(static_cast<int>(mode));
    RecordingSink sink(mode);
    DWORD cookie = 0;
    ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(notify(u"x"), u"notificado: x");
    EXPECT_EQ(notify(u"y"), u"notificado: y");
    EXPECT_EQ(sink.events.size(), 2u);
    EXPECT_FALSE(nvs::test::TakeErrorInfo().present);
    ASSERT_EQ(point_->Unadvise(cookie), S_OK);
  }
}

TEST_F(Events, SinkWithoutTheEventInterfaceIsRefusedWithItsQueryStatus) {
  RecordingSink refusing(RecordingSink::Mode::RefuseEvents);
  DWORD cookie = 7;
  // The sink's refusal of the event interface comes back as Advise's own status, and the cookie is
  // reset to 0 although it held 7.
  EXPECT_EQ(point_->Advise(&refusing, &cookie), E_NOINTERFACE);
  EXPECT_EQ(cookie, 0u);
  RecordingSink sink;
  EXPECT_EQ(point_->Advise(&sink, &cookie), S_OK);
  ASSERT_EQ(point_->Unadvise(cookie), S_OK);
}

TEST_F(Events, ReleasingTheObjectWithASinkConnectedLetsTheSinkGo) {
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(&sink, &cookie), S_OK);
  EXPECT_GT(sink.references(), 0u);
  // Releasing point and frame without Unadvise must free the sink and leave no object alive, so
  // the module can unload.
  point_.reset();
  frame_.reset();
  EXPECT_EQ(sink.references(), 0u);
  EXPECT_EQ(nvs::test::TestServer().canUnloadNow(), S_OK);
}

} // namespace
