// Start-up of the reports area: what the report language needs before any report runs.
#pragma once

namespace nvs {

/// Registers the report functions with the report language's registry and keeps the drawing libraries
/// loaded. Runs once, when the server loads; nothing is unregistered at unload.
void InitializeReports();

} // namespace nvs
