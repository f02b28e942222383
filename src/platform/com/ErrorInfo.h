// The two roads of a failure across the COM boundary: an exception leaving a member becomes E_UNEXPECTED with
// the thread's error info, and a failing status coming back becomes a message again.
#pragma once

#include "platform/com/ComApi.h"

#include <string>
#include <string_view>

namespace nvs::platform::com {

/// Exception-to-status: makes an error info (GUID IID_IUnknown, description aMessage, no source, no help
/// file, help context 0) the thread's error info and returns E_UNEXPECTED, whatever the failure was. When the
/// error info cannot be made, the status alone is returned.
NVS_COMRT_API HRESULT ReportFailure(std::u16string_view aMessage) noexcept;

/// The description of the thread's error info, taking it out of the slot; empty when there is none.
NVS_COMRT_API std::u16string TakeErrorDescription();

/// The platform's text for a status: "Falha catastrófica" for E_UNEXPECTED; empty for the others.
NVS_COMRT_API std::u16string SystemStatusText(HRESULT aStatus);

/// Status-to-exception text: aDescription with trailing characters of codes 0 to 32 and full stops removed,
/// repeatedly; when nothing is left, the platform's text for aStatus, else "OLE error %.8X".
NVS_COMRT_API std::u16string TrimmedFailureText(HRESULT aStatus, std::u16string_view aDescription);

/// Fetches the thread's error info for a failed status and applies TrimmedFailureText.
NVS_COMRT_API std::u16string FailureTextOf(HRESULT aStatus);

/// The status as hosts print it (UTF-8): its number, its name and what it means when the runtime knows it,
/// "0x8000FFFF E_UNEXPECTED (Falha catastrófica)"; else the number alone. ComStatusText is its C form.
NVS_COMRT_API std::string StatusText(HRESULT aStatus);

} // namespace nvs::platform::com
