// Start-up and unload of the core area: the process-wide pieces every other area relies on.
#pragma once

namespace nvs {

/// Makes the string cache and the XML library's process-wide state. Runs once, when the server loads.
void InitializeCore();
/// Frees them again, in reverse order, when the server unloads.
void FinalizeCore();

} // namespace nvs
