#include "lib/service/nvsMainAutoObject.h"

#include "platform/com/ErrorInfo.h"

namespace nvs {

HRESULT ExceptionToStatus(std::exception_ptr aError) noexcept {
  try {
    return platform::com::ReportFailure(DescribeException(aError).message);
  } catch (...) { // no memory left even for the message: the status alone still reaches the caller
    return E_UNEXPECTED;
  }
}

void RaiseStatus(HRESULT aStatus) {
  throw EOleException(platform::com::FailureTextOf(aStatus));
}

} // namespace nvs
