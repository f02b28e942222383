// Code 128 symbols (ISO/IEC 15417), the linear barcode fiscal documents print their access key in.
#pragma once

#include "base/nvsText.h"

#include <vector>

namespace nvs::platform::report {

/// The modules of the symbol from the first bar to the end of the stop pattern, true for a dark module
/// (no quiet zone). An all-digit text is written in code set C (two digits per symbol, after one digit in
/// code set B when the count is odd); any other text in code set B. Throws ReportError(Barcode) for an empty
/// text or a character outside printable ASCII.
std::vector<bool> EncodeCode128(StringView aText);

} // namespace nvs::platform::report
