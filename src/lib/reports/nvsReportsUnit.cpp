// The reports area's start-up, called by the server's one start-up sequence.
#include "lib/reports/nvsReportsUnit.h"

#include "lib/reports/nvsReportFunctions.h"

namespace nvs {

void InitializeReports() {
  RegisterReportFunctions(ReportFunctionRegistry::Instance());
}

} // namespace nvs
