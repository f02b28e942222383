// GUIDs as text, in the registry's form: upper-case hexadecimal between braces.
#pragma once

#include "platform/com/ComApi.h"

#include <optional>
#include <string>
#include <string_view>

namespace nvs::platform::com {

/// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
NVS_COMRT_API std::u16string GuidToString(const GUID& aGuid);
/// The braced form, either case; nullopt for anything else.
NVS_COMRT_API std::optional<GUID> StringToGuid(std::u16string_view aText);

} // namespace nvs::platform::com
