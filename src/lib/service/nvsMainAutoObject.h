// The error convention of the engines behind the COM classes: a failure leaving an engine's reporting
// operation becomes E_UNEXPECTED with error info, and comes back to the COM class as an exception with its
// text trimmed. The COM classes' own boundary (server/nvsAutoObject.h) uses the same first step.
#pragma once

#include "platform/com/ComApi.h"

#include "base/nvsExceptions.h"

#include <exception>
#include <utility>

namespace nvs {

/// The failure a failing status turns back into on the way from an engine to its COM class.
NVS_RUNTIME_EXCEPTION(EOleException, Exception);

/// Exception-to-status: E_UNEXPECTED whatever the failure (also one that carries a COM status of its own),
/// with an error info whose GUID is IID_IUnknown and whose description is the failure's message.
HRESULT ExceptionToStatus(std::exception_ptr aError) noexcept;

/// Status-to-exception: raises EOleException with the description of the thread's error info, trailing
/// characters of codes 0 to 32 and full stops removed; when nothing is left, the platform's text for the
/// status ("Falha catastrófica" for E_UNEXPECTED), else "OLE error %.8X".
[[noreturn]] void RaiseStatus(HRESULT aStatus);

/// RaiseStatus for a negative status; other statuses pass. For the calls a COM class makes through one of
/// its own settings interfaces.
inline void OleCheck(HRESULT aStatus) {
  if (FAILED(aStatus))
    RaiseStatus(aStatus);
}

/// Base of the engines: only the error convention of their reporting operations comes from it. Engines are
/// plain owned objects of their COM class: not made by a factory, not counted, not reference-counted.
class TnvsMainAutoObject {
public:
  TnvsMainAutoObject() = default;
  virtual ~TnvsMainAutoObject() = default;
  TnvsMainAutoObject(const TnvsMainAutoObject&) = delete;
  TnvsMainAutoObject& operator=(const TnvsMainAutoObject&) = delete;

  /// The engine's boundary: a failure leaving a reporting operation becomes a status with error info.
  virtual HRESULT SafeCallException(std::exception_ptr aError) noexcept { return ExceptionToStatus(aError); }
};

/// The road of a failure out of an engine's reporting operation, and the one place where failure texts are
/// trimmed: the failure crosses the engine's boundary (E_UNEXPECTED with error info) and comes back as
/// EOleException with the trimmed text, which the COM class's own boundary then reports. The engines' plain
/// operations are called directly, so their failures reach the host unchanged.
template <class Operation> decltype(auto) EngineCall(TnvsMainAutoObject& aEngine, Operation&& aOperation) {
  try {
    return std::forward<Operation>(aOperation)();
  } catch (...) {
    RaiseStatus(aEngine.SafeCallException(std::current_exception()));
  }
}

} // namespace nvs
