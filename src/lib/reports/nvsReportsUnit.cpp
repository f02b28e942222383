// The reports area's start-up, called by the server's one start-up sequence.
#include "lib/reports/nvsReportsUnit.h"

#include "lib/reports/nvsReportFunctions.h"
#include "platform/report/ReportOutput.h"

namespace nvs {

void InitializeReports() {
  RegisterReportFunctions(ReportFunctionRegistry::Instance());
  platform::report::KeepDrawingLibrariesLoaded();
}

} // namespace nvs
