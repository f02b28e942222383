// Events through the single-sink connection point: one sink at a time, cookie 1, the hook told of every
// change, and a host handler's failure never reaching the raiser.
#include "ComTestKit.h"

#include "platform/com/ConnectionPoints.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace nvs::platform::com;

// An object that raises ITestEvents, as a server's COM class does.
class EventSource final : public IUnknown {
public:
  // The hook passed to EventConnection records true when a sink is attached and false when it is
  // given nullptr on detach.
  explicit EventSource(const IID* aEvents)
      : connection_(*this, aEvents, [this](IDispatch* aSink) { hookCalls.push_back(aSink != nullptr); }) {}

  // Hands out the connection's container for IConnectionPointContainer. Every successful lookup
  // AddRefs this object, so refs must return to 1 once each pointer is released.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown)
      *ppv = static_cast<IUnknown*>(this);
    else if (riid == IID_IConnectionPointContainer)
      *ppv = connection_.container();
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; } // lives on the stack of the test

  EventConnection& connection() { return connection_; }
  ULONG refs = 1;
  std::vector<bool> hookCalls;

private:
  EventConnection connection_;
};

enum class SinkMode { Record, Fail, Throw, RefuseEvents };

class Sink final : public IDispatch {
public:
  explicit Sink(SinkMode aMode) : mode_(aMode) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // RefuseEvents still answers IUnknown and IDispatch, refusing only the event interface.
    const bool events = riid == IID_ITestEvents && mode_ != SinkMode::RefuseEvents;
    if (riid == IID_IUnknown || riid == IID_IDispatch || events) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Records "id arg…" with the arguments read from last to first, because DISPPARAMS stores them
  // in reverse. For example, raise(1, {u"olá", u"2"}) yields "1 olá 2". Every argument is read as
  // a BSTR.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    std::u16string line = nvs::IntToStr(id);
    for (UINT i = params->cArgs; i > 0; --i)
      line += u" " + BstrToString(params->rgvarg[i - 1].bstrVal);
    received.push_back(line);
    if (mode_ == SinkMode::Throw)
      throw std::runtime_error("handler failed");
    return mode_ == SinkMode::Fail ? E_FAIL : S_OK;
  }
  ULONG refs = 1;
  std::vector<std::u16string> received;

private:
  SinkMode mode_;
};

ComPtr<IConnectionPoint> pointOf(EventSource& aSource) {
  auto container = ComPtr<IConnectionPointContainer>::queryFrom(&aSource, IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_ITestEvents, point.put()), S_OK);
  return point;
}

TEST(ConnectionPoints, OneSinkAtATimeWithCookieOne) {
  EventSource source(&IID_ITestEvents);
  Sink first(SinkMode::Record), second(SinkMode::Record);
  {
    auto point = pointOf(source);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&first, &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    // While the first sink holds the only slot, a second Advise is refused.
    EXPECT_EQ(point->Advise(&second, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(second.refs, 1u); // refused before it was asked for anything
    source.connection().raise(1, {u"olá", u"2"});
    EXPECT_EQ(first.received, std::vector<std::u16string>{u"1 olá 2"});
    // Cookie 2 was never issued, so nothing is disconnected.
    EXPECT_EQ(point->Unadvise(2), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(point->Unadvise(1), S_OK);
    EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(point->Advise(&second, &cookie), S_OK);
    EXPECT_EQ(cookie, 1u); // 1 again
    source.connection().raise(1, {u"x", u"y"});
    EXPECT_EQ(second.received.size(), 1u);
    // After its Unadvise the first sink no longer receives events.
    EXPECT_EQ(first.received.size(), 1u);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    CONNECTDATA data[2];
    ULONG fetched = 0;
    // Asking for 2 connections returns S_FALSE with 1 fetched, because only one sink is attached.
    EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(data[0].dwCookie, 1u);
    // The enumerator's pUnk carries a reference of its own. Without this Release, second.refs
    // would stay above 1.
    data[0].pUnk->Release();
    ASSERT_EQ(point->Unadvise(1), S_OK);
  }
  // Advise first, Unadvise, Advise second, Unadvise: attach, detach, attach, detach.
  EXPECT_EQ(source.hookCalls, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(first.refs, 1u); // every reference given back
  EXPECT_EQ(second.refs, 1u);
  // Checked after point has left scope, so the references from the container and the point are all
  // back.
  EXPECT_EQ(source.refs, 1u);
}

TEST(ConnectionPoints, HandlerFailuresNeverReachTheRaiser) {
  // Runs the same checks for a handler that returns E_FAIL and for one that throws.
  for (SinkMode mode : {SinkMode::Fail, SinkMode::Throw}) {
    EventSource source(&IID_ITestEvents);
    Sink sink(mode);
    auto point = pointOf(source);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    VARIANT arg = nvs::test::TextArg(u"a");
    // DISPPARAMS fields in order: args, named-arg ids, argument count, named count.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    // The IDispatch that sink() returns answers S_OK even though the handler returned E_FAIL or
    // threw.
    EXPECT_EQ(source.connection().sink()->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                                 nullptr),
              S_OK);
    VariantClear(&arg);
    source.connection().raise(1, {u"b", u"c"});
    // Both the direct Invoke and raise reached the handler.
    EXPECT_EQ(sink.received.size(), 2u);
    point->Unadvise(cookie);
  }
}

TEST(ConnectionPoints, ASinkWithoutTheEventInterfaceIsRefused) {
  EventSource source(&IID_ITestEvents);
  Sink sink(SinkMode::RefuseEvents);
  auto point = pointOf(source);
  // Seeded with 7 so the refusal is seen to write 0.
  DWORD cookie = 7;
  EXPECT_EQ(point->Advise(&sink, &cookie), E_NOINTERFACE);
  EXPECT_EQ(cookie, 0u);
  // A refused sink never reaches the hook, and no sink is left attached.
  EXPECT_TRUE(source.hookCalls.empty());
  EXPECT_EQ(source.connection().sink(), nullptr);
  source.connection().raise(1, {u"ninguém"}); // no sink: nothing happens
}

TEST(ConnectionPoints, ContainerFindsOnlyItsEventInterface) {
  EventSource source(&IID_ITestEvents);
  auto container = ComPtr<IConnectionPointContainer>::queryFrom(&source, IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> point;
  // An IID other than the event interface is not found, and point stays null.
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, point.put()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(point);
  ASSERT_EQ(container->FindConnectionPoint(IID_ITestEvents, point.put()), S_OK);
  IID iid;
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(iid == IID_ITestEvents);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
  EXPECT_EQ(back.get(), container.get());
  auto owner = ComPtr<IUnknown>::queryFrom(back.get(), IID_IUnknown);
  EXPECT_EQ(owner.get(), static_cast<IUnknown*>(&source)); // the container is the owner's interface
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  ComPtr<IConnectionPoint> listed;
  // The enumerator lists the same point object that FindConnectionPoint returned.
  ASSERT_EQ(points->Next(1, listed.put(), nullptr), S_OK);
  EXPECT_EQ(listed.get(), point.get());

  EventSource silent(nullptr); // a class without events
  auto none = ComPtr<IConnectionPointContainer>::queryFrom(&silent, IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> missing;
  // With a null events IID the container finds no connection point for ITestEvents.
  EXPECT_EQ(none->FindConnectionPoint(IID_ITestEvents, missing.put()), CONNECT_E_NOCONNECTION);
}

} // namespace
