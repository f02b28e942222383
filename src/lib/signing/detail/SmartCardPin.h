// A test seam of the smart-card PIN routine: tests start from the state a fresh process has.
// Hosts never call it; the remembered PIN lives as long as the process.
#pragma once

namespace nvs::detail {

/// Forgets the last PIN given in the "PINFALSE|" form.
void ResetCachedSmartCardPin();

} // namespace nvs::detail
