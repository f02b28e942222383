// The fixture of the tests that hold one object of FendraGovX.ocx as a host does: the server registered for
// the user in a private registry, the object created by its ProgID, at most one sink connected to its events,
// and members called late-bound by name.
#pragma once

#include "LateBound.h"
#include "ServerTestKit.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace nvs::test {

class HostedObjectTest : public ::testing::Test {
protected:
  /// Registers the server and creates aProgId, which must name aClass.
  void create(const char16_t* aProgId, const CLSID& aClass) {
    ASSERT_EQ(server_.install(1, u"USER"), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(aProgId, &clsid), S_OK);
    ASSERT_EQ(clsid, aClass);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object_.putVoid()), S_OK);
  }
  /// Disconnects the sink and releases the object; the server may then unload.
  void TearDown() override {
    if (cookie_) {
      EXPECT_EQ(point_->Unadvise(cookie_), S_OK);
    }
    point_ = nullptr;
    object_ = nullptr;
    EXPECT_EQ(server_.canUnloadNow(), S_OK);
    EXPECT_EQ(server_.install(0, u"USER"), S_OK);
  }

  /// aSink must outlive the connection (TearDown or disconnect ends it).
  void connect(RecordingSink& aSink, const IID& aEvents) {
    auto container =
        ComPtr<IConnectionPointContainer>::queryFrom(object_.get(), IID_IConnectionPointContainer);
    ASSERT_TRUE(container);
    ASSERT_EQ(container->FindConnectionPoint(aEvents, point_.put()), S_OK);
    ASSERT_EQ(point_->Advise(&aSink, &cookie_), S_OK);
  }
  void disconnect() {
    ASSERT_EQ(point_->Unadvise(cookie_), S_OK);
    cookie_ = 0;
  }

  Outcome call(const char16_t* aName, std::vector<Arg> aArgs = {}, WORD aFlags = DISPATCH_METHOD) {
    return invoke(object_.get(), aName, std::move(aArgs), aFlags);
  }

  ScopedRegistry registry_;
  ServerExports server_{NVS_FENDRAGOVX_OCX};
  ComPtr<IDispatch> object_;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

} // namespace nvs::test
