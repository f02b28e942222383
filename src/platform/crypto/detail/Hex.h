// Upper-case hexadecimal of bytes, for thumbprints, store file names and serial numbers.
// Kept private to the layer: the system's general hex texts live in core.
#pragma once

#include "lib/core/nvsText.h"

namespace nvs::platform::crypto::detail {

/// Two upper-case digits per byte, aSeparator between bytes (none at either end).
std::string upperHex(BytesView aBytes, std::string_view aSeparator = {});

} // namespace nvs::platform::crypto::detail
