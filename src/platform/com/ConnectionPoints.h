// Events to a host: a connection-point container with at most one single-sink connection point, embedded in
// an automation object. The sink is wrapped in a forwarder whose Invoke always succeeds, so an error in the
// host's handler never reaches the code that raised the event.
#pragma once

#include "platform/com/ComApi.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace nvs::platform::com {

class NVS_COMRT_API EventConnection {
public:
  /// Told of every change of sink: the forwarder (as the event interface) on connect, null on disconnect.
  using SinkHook = std::function<void(IDispatch* aSink)>;

  /// aOwner is the object the container belongs to: the container's and the point's references are the
  /// owner's, so they live exactly as long as it does. Without an event interface (null aEventIid) the
  /// container holds no connection point.
  EventConnection(IUnknown& aOwner, const IID* aEventIid, SinkHook aHook);
  ~EventConnection();
  EventConnection(const EventConnection&) = delete;
  EventConnection& operator=(const EventConnection&) = delete;

  /// The container, to hand out from the owner's QueryInterface (which adds the reference).
  IConnectionPointContainer* container();
  /// The forwarder while a sink is connected, else null.
  IDispatch* sink() const;
  /// Raises an event on the connected sink (InvokeEvent through the forwarder); nothing without a sink.
  void raise(DISPID aDispId, std::initializer_list<std::u16string_view> aArgs);

  struct State;

private:
  std::unique_ptr<State> state_;
};

} // namespace nvs::platform::com
