// The automation object core: identity and reference count, aggregation, the binding that keeps the server
// loaded while the object lives, and events.
#include "server/nvsAutoObject.h"

#include "server/nvsComServer.h"

namespace nvs {

using platform::com::EventConnection;

AutoObjectCore::AutoObjectCore(const platform::com::CoclassDesc& aClass)
    : coclass_(aClass), inner_(*this), controlling_(&inner_) {}

AutoObjectCore::~AutoObjectCore() {
  // The sink goes first: its forwarder is the last thing that could still call back into this object.
  events_.reset();
  if (server_)
    server_->objectFreed();
}

void AutoObjectCore::bindTo(ComServer& aServer, IUnknown* aOuter) {
  if (!server_) {
    server_ = &aServer;
    aServer.objectMade();
  }
  controlling_ = aOuter ? aOuter : &inner_;
}

void AutoObjectCore::initializeObject() {
  if (const platform::com::InterfaceDesc* source = coclass_.defaultSource)
    events_ = std::make_unique<EventConnection>(*controlling_, source->iid,
                                                [this](IDispatch* aSink) { SetEventSink(aSink); });
  Initialize();
}

IUnknown* AutoObjectCore::innerUnknown() {
  return &inner_;
}

HRESULT AutoObjectCore::queryInner(REFIID aIid, void** aObject) {
  return inner_.QueryInterface(aIid, aObject);
}

ULONG AutoObjectCore::releaseInner() {
  return inner_.Release();
}

void AutoObjectCore::RaiseEvent(DISPID aDispId, std::initializer_list<std::u16string_view> aArgs) {
  if (events_)
    events_->raise(aDispId, aArgs);
}

IUnknown* AutoObjectCore::findInterface(REFIID aIid) {
  if (events_ && aIid == IID_IConnectionPointContainer)
    return events_->container();
  return nullptr;
}

HRESULT AutoObjectCore::InnerUnknown::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject)
    return E_POINTER;
  *ppvObject = nullptr;
  IUnknown* found = riid == IID_IUnknown ? this : owner_.findInterface(riid);
  if (!found)
    return E_NOINTERFACE;
  found->AddRef(); // through the interface, so an aggregated object counts on its outer object
  *ppvObject = found;
  return S_OK;
}

ULONG AutoObjectCore::InnerUnknown::AddRef() {
  return ++owner_.refs_;
}

ULONG AutoObjectCore::InnerUnknown::Release() {
  const ULONG left = --owner_.refs_;
  if (left == 0) {
    // Guards against a release during destruction (a sink letting go of the container) freeing twice.
    owner_.refs_ = 1u << 30;
    delete &owner_;
  }
  return left;
}

} // namespace nvs
