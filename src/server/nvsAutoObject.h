// The automation object base of everything a host can hold: a failure leaving any member becomes E_UNEXPECTED
// with error info (the engines' side of that convention is lib/service/nvsMainAutoObject.h).
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoints.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeTables.h"

#include "lib/service/nvsMainAutoObject.h"

#include <atomic>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

namespace nvs {

class ComServer;

/// What every automation object has, whatever its interface: the reference count and identity (with a
/// non-delegating IUnknown for an aggregating outer object), the binding to its server, the connection point
/// of its coclass's event interface and the exception-to-status step.
class AutoObjectCore {
public:
  AutoObjectCore(const AutoObjectCore&) = delete;
  AutoObjectCore& operator=(const AutoObjectCore&) = delete;

  const platform::com::CoclassDesc& coclass() const { return coclass_; }

  /// Counts the object alive in aServer until it is freed. aOuter is the aggregating object, or null.
  void bindTo(ComServer& aServer, IUnknown* aOuter);
  /// Makes the connection point (when the coclass has an event interface), then runs Initialize.
  void initializeObject();

  /// The object's own IUnknown: its identity, and what an aggregating outer object holds.
  IUnknown* innerUnknown();
  /// Query through the object's own IUnknown (never delegated).
  HRESULT queryInner(REFIID aIid, void** aObject);
  /// Drops the reference the maker holds.
  ULONG releaseInner();

protected:
  explicit AutoObjectCore(const platform::com::CoclassDesc& aClass);
  virtual ~AutoObjectCore();

  /// Runs once the object is made and bound (by its factory, or by MakeAutoObject).
  virtual void Initialize() {}
  /// Told when a host connects a sink (the forwarder, as the event interface) or disconnects it (null).
  virtual void SetEventSink(IDispatch* /*aSink*/) {}
  /// The object's boundary: a failure leaving a member becomes a status with error info.
  virtual HRESULT SafeCallException(std::exception_ptr aError) noexcept { return ExceptionToStatus(aError); }

  /// Runs a member's body; a failure leaving it ends in SafeCallException. Every interface member of a class
  /// a host can hold returns through this.
  template <class Body> HRESULT SafeCall(Body&& aBody) noexcept {
    try {
      std::forward<Body>(aBody)();
      return S_OK;
    } catch (...) {
      return SafeCallException(std::current_exception());
    }
  }

  /// Raises an event on the connected sink, the arguments as texts; nothing without a sink. Errors of the
  /// host's handler never come back.
  void RaiseEvent(DISPID aDispId, std::initializer_list<std::u16string_view> aArgs);

  /// The IUnknown every interface of the object delegates to: the outer object's when aggregated.
  IUnknown* controllingUnknown() const { return controlling_; }
  /// One of the object's own interfaces (not reference-counted), or null. The core answers
  /// IConnectionPointContainer when the coclass has an event interface.
  virtual IUnknown* findInterface(REFIID aIid);

private:
  class InnerUnknown final : public IUnknown {
  public:
    explicit InnerUnknown(AutoObjectCore& aOwner) : owner_(aOwner) {}
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

  private:
    AutoObjectCore& owner_;
  };

  const platform::com::CoclassDesc& coclass_;
  std::atomic<ULONG> refs_{1};
  InnerUnknown inner_;
  IUnknown* controlling_;
  ComServer* server_ = nullptr;
  std::unique_ptr<platform::com::EventConnection> events_;
};

/// The base of every class a host can hold: IDispatch over the type information of its coclass's default
/// interface, ISupportErrorInfo, and the core above. A class derives from TnvsAutoObject<ITheInterface>,
/// passes its coclass's description, and implements the interface's own members, each through SafeCall.
template <class Interface>
class TnvsAutoObject : public platform::com::TableDispatch<Interface>,
                       public ISupportErrorInfo,
                       public AutoObjectCore {
public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    return controllingUnknown()->QueryInterface(riid, ppvObject);
  }
  ULONG AddRef() override { return controllingUnknown()->AddRef(); }
  ULONG Release() override { return controllingUnknown()->Release(); }

  /// S_OK for an interface the object implements, S_FALSE for any other.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return findInterface(riid) ? S_OK : S_FALSE; }

protected:
  explicit TnvsAutoObject(const platform::com::CoclassDesc& aClass)
      : platform::com::TableDispatch<Interface>(*aClass.defaultInterface), AutoObjectCore(aClass) {}

  IUnknown* findInterface(REFIID aIid) override {
    if (aIid == IID_IDispatch || aIid == *this->interfaceDesc().iid)
      return static_cast<Interface*>(this);
    if (aIid == IID_ISupportErrorInfo)
      return static_cast<ISupportErrorInfo*>(this);
    return AutoObjectCore::findInterface(aIid);
  }
};

} // namespace nvs
