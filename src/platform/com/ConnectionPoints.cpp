// The single-sink connection point: Advise refuses a second sink before it asks the new one for the event
// interface, the cookie is always 1, and the sink is reached only through a forwarder that swallows its
// errors.
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoints.h"

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

#include <atomic>
#include <new>
#include <vector>

namespace nvs::platform::com {
namespace {

// Passes every call to the host's sink; Invoke always answers S_OK.
class SinkForwarder final : public IDispatch {
public:
  // The forwarder keeps its own reference to the sink for as long as it lives. So the sink stays
  // alive while anyone still holds the forwarder, even after Unadvise has dropped the state's
  // reference.
  explicit SinkForwarder(ComPtr<IDispatch> aSink) : sink_(std::move(aSink)) {}

  // The query table lists only IDispatch, and queries are not passed on to the sink. A holder of
  // the forwarder therefore cannot reach the sink's other interfaces through it.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceOf(riid, ppv, {{&IID_IDispatch, this}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }
  // Type information and name lookup are the sink's own, so a caller that binds by name gets the
  // sink's DISPIDs and type library.
  HRESULT GetTypeInfoCount(UINT* pctinfo) override { return sink_->GetTypeInfoCount(pctinfo); }
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
    return sink_->GetTypeInfo(iTInfo, lcid, ppTInfo);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override {
    return sink_->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
  }
  // The sink's status is dropped, but pVarResult, pExcepInfo and puArgErr go to the sink as they
  // are, so the sink may still have written into them.
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    try {
      // Deliberately ignored: the host's handler failing is no failure of the call that raised the event.
      sink_->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    } catch (...) { // a host handler that throws: swallowed at this boundary, as its statuses are
    }
    return S_OK;
  }

private:
  // Counts references to the forwarder itself; the sink's count is kept apart through sink_.
  RefCount refs_;
  ComPtr<IDispatch> sink_;
};

// Fallback for item types that carry no reference; the two overloads below are the ones picked for
// the item types the enumerators here use.
template <class Item> void releaseItem(Item&) {}
// A CONNECTDATA owns a reference through pUnk; the cookie needs none.
inline void releaseItem(CONNECTDATA& aItem) {
  if (aItem.pUnk)
    aItem.pUnk->Release();
}
inline void releaseItem(IConnectionPoint*& aItem) {
  if (aItem)
    aItem->Release();
}
// Paired with releaseItem: every copy the enumerator stores or hands out holds its own reference,
// so the caller of Next must Release what it receives.
inline void addRefItem(CONNECTDATA& aItem) {
  if (aItem.pUnk)
    aItem.pUnk->AddRef();
}
inline void addRefItem(IConnectionPoint*& aItem) {
  if (aItem)
    aItem->AddRef();
}

// An enumerator over at most one item (the one connection, the one point).
template <class Interface, class Item> class SingleEnumerator final : public Interface {
public:
  // Each item gets a reference of its own here. For the point that reference is the owner's, so an
  // enumerator keeps the owner alive.
  SingleEnumerator(const IID& aIid, std::vector<Item> aItems, std::size_t aPosition)
      : iid_(aIid), items_(std::move(aItems)), position_(aPosition) {
    for (auto& item : items_)
      addRefItem(item);
  }
  ~SingleEnumerator() {
    for (auto& item : items_)
      releaseItem(item);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceOf(riid, ppv, {{&iid_, this}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }
  // Copies up to aCount items from the current position, each with a fresh reference the caller
  // owns. Example: one item at position 0 and aCount 2 copy one item, set *aFetched to 1 and
  // return S_FALSE; a second call copies nothing and returns S_FALSE.
  HRESULT Next(ULONG aCount, Item* aOut, ULONG* aFetched) override {
    if (!aOut)
      return E_POINTER;
    ULONG fetched = 0;
    while (fetched < aCount && position_ < items_.size()) {
      aOut[fetched] = items_[position_++];
      addRefItem(aOut[fetched]);
      ++fetched;
    }
    if (aFetched)
      *aFetched = fetched;
    // S_OK only when exactly aCount items were delivered, so a request for 0 items returns S_OK.
    return fetched == aCount ? S_OK : S_FALSE;
  }
  // position_ never passes items_.size(), since Next and Skip stop at the end, Reset sets 0 and
  // Clone copies it, so left cannot wrap. Example: one item at position 0 and Skip(3) give
  // position 1 and S_FALSE.
  HRESULT Skip(ULONG aCount) override {
    const std::size_t left = items_.size() - position_;
    position_ += std::min<std::size_t>(aCount, left);
    return aCount <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  // The clone copies the items and the position, and its constructor takes its own references, so
  // the two enumerators advance and release independently.
  HRESULT Clone(Interface** aOut) override {
    if (!aOut)
      return E_POINTER;
    *aOut = new (std::nothrow) SingleEnumerator(iid_, items_, position_);
    return *aOut ? S_OK : E_OUTOFMEMORY;
  }

private:
  RefCount refs_;
  // Held by reference. The callers pass the global IID_IEnumConnectionPoints and
  // IID_IEnumConnections, and Clone passes on the same object.
  const IID& iid_;
  std::vector<Item> items_;
  std::size_t position_;
};

} // namespace

// The container is one more interface of the owner: its queries are the owner's. The point is an object of
// its own identity whose references are the owner's, so neither outlives the object that embeds them.
class ContainerPart final : public IConnectionPointContainer {
public:
  explicit ContainerPart(EventConnection::State& aState) : state_(aState) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

private:
  // The State that embeds this part, so the reference is valid for the part's whole life.
  EventConnection::State& state_;
};

// Unlike the container, the point answers QueryInterface itself, with IUnknown and
// IConnectionPoint only, while its AddRef and Release go to the owner.
class PointPart final : public IConnectionPoint {
public:
  explicit PointPart(EventConnection::State& aState) : state_(aState) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

private:
  EventConnection::State& state_;
};

// container and point are built from *this while State is still being constructed. They only store
// the reference and use it after construction.
struct EventConnection::State {
  State(IUnknown& aOwner, const IID* aEventIid, SinkHook aHook)
      : owner(aOwner), hasPoint(aEventIid != nullptr), eventIid(aEventIid ? *aEventIid : IID_NULL),
        hook(std::move(aHook)), container(*this), point(*this) {}

  IUnknown& owner;
  // Decides whether the container lists and finds a point at all; eventIid is IID_NULL when there
  // is none.
  bool hasPoint;
  IID eventIid;
  SinkHook hook;
  ContainerPart container;
  PointPart point;
  // sink and forwarder are set together in Advise and cleared together in Unadvise, so either both
  // are null or both are set.
  ComPtr<IDispatch> sink;
  ComPtr<IDispatch> forwarder;
};

// Delegating all three IUnknown methods makes the container an interface of the owner: a query
// from it reaches the owner's interfaces, and its references keep the owner alive.
HRESULT ContainerPart::QueryInterface(REFIID riid, void** ppv) {
  return state_.owner.QueryInterface(riid, ppv);
}
ULONG ContainerPart::AddRef() {
  return state_.owner.AddRef();
}
ULONG ContainerPart::Release() {
  return state_.owner.Release();
}

// Without an event interface the list is empty. Otherwise the enumerator's reference on the point
// is a reference on the owner.
HRESULT ContainerPart::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (!ppEnum)
    return E_POINTER;
  std::vector<IConnectionPoint*> points;
  if (state_.hasPoint)
    points.push_back(&state_.point);
  *ppEnum = new (std::nothrow) SingleEnumerator<IEnumConnectionPoints, IConnectionPoint*>(
      IID_IEnumConnectionPoints, std::move(points), 0);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT ContainerPart::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP)
    return E_POINTER;
  *ppCP = nullptr;
  if (!state_.hasPoint || !(riid == state_.eventIid))
    return CONNECT_E_NOCONNECTION;
  *ppCP = &state_.point;
  // Goes to the owner, as PointPart::AddRef does, so the returned point keeps the owner alive.
  state_.point.AddRef();
  return S_OK;
}

HRESULT PointPart::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv)
    return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG PointPart::AddRef() {
  return state_.owner.AddRef();
}
ULONG PointPart::Release() {
  return state_.owner.Release();
}

// Without an event interface this reports IID_NULL, but the container never hands out the point in
// that case.
HRESULT PointPart::GetConnectionInterface(IID* pIID) {
  if (!pIID)
    return E_POINTER;
  *pIID = state_.eventIid;
  return S_OK;
}

HRESULT PointPart::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC)
    return E_POINTER;
  *ppCPC = &state_.container;
  state_.container.AddRef();
  return S_OK;
}

// The order is: reject null pointers, clear the cookie, refuse a second sink, query the sink,
// build the forwarder, commit, and only then call the hook. So when the hook runs, sink() already
// returns the new forwarder.
HRESULT PointPart::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pUnkSink || !pdwCookie)
    return E_POINTER;
  *pdwCookie = 0;
  if (state_.sink)
    return CONNECT_E_CANNOTCONNECT; // checked before the new sink is asked anything
  void* raw = nullptr;
  // Any failure status of the sink's QueryInterface is returned unchanged. The interface it yields
  // is then used as an IDispatch.
  if (HRESULT hr = pUnkSink->QueryInterface(state_.eventIid, &raw); FAILED(hr))
    return hr;
  // Takes over the reference QueryInterface returned, without another AddRef.
  auto events = ComPtr<IDispatch>::adopt(static_cast<IDispatch*>(raw));
  // The forwarder's constructor copies events, so both state_.sink and the forwarder hold the
  // sink. If the allocation fails, events is released on return and the point stays unconnected.
  auto* forwarder = new (std::nothrow) SinkForwarder(events);
  if (!forwarder)
    return E_OUTOFMEMORY;
  state_.sink = std::move(events);
  state_.forwarder = ComPtr<IDispatch>::adopt(forwarder);
  *pdwCookie = 1;
  // The hook gets the forwarder, not the sink, so what the host side raises through it passes the
  // error-swallowing Invoke.
  if (state_.hook)
    state_.hook(forwarder);
  return S_OK;
}

// Only cookie 1 is accepted, and only while connected, so a second Unadvise returns
// CONNECT_E_NOCONNECTION.
HRESULT PointPart::Unadvise(DWORD dwCookie) {
  if (!state_.sink || dwCookie != 1)
    return CONNECT_E_NOCONNECTION;
  // The hook hears of the disconnect while the forwarder is still held by the state.
  if (state_.hook)
    state_.hook(nullptr);
  // The forwarder's own reference keeps the sink alive as long as anyone else still holds the
  // forwarder.
  state_.forwarder.reset();
  state_.sink.reset();
  return S_OK;
}

HRESULT PointPart::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum)
    return E_POINTER;
  std::vector<CONNECTDATA> connections;
  // Reports the sink's event interface, not the forwarder, with the fixed cookie 1; the enumerator
  // adds its own reference.
  if (state_.sink)
    connections.push_back(CONNECTDATA{state_.sink.get(), 1});
  *ppEnum = new (std::nothrow)
      SingleEnumerator<IEnumConnections, CONNECTDATA>(IID_IEnumConnections, std::move(connections), 0);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

EventConnection::EventConnection(IUnknown& aOwner, const IID* aEventIid, SinkHook aHook)
    : state_(std::make_unique<State>(aOwner, aEventIid, std::move(aHook))) {}

EventConnection::~EventConnection() = default;

IConnectionPointContainer* EventConnection::container() {
  return &state_->container;
}

// Borrowed: no reference is added, and the state's reference ends at Unadvise or destruction.
IDispatch* EventConnection::sink() const {
  return state_->forwarder.get();
}

// Each argument reaches the sink as a BSTR, in the order given.
void EventConnection::raise(DISPID aDispId, std::initializer_list<std::u16string_view> aArgs) {
  if (IDispatch* forwarder = state_->forwarder.get())
    InvokeEvent(forwarder, aDispId, aArgs); // always S_OK through the forwarder
}

} // namespace nvs::platform::com
