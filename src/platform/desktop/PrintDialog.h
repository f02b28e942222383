// GTK's print dialog as the UI services' printer choice.
#pragma once

#include "platform/com/UiServices.h"

#include <string>

namespace nvs::platform::desktop {

/// The print dialog, with aCurrentPrinter (when it is listed) and aCopies preselected: the printer and copies
/// chosen, or not accepted when cancelled. A printer that only writes a file (GTK's "Print to File") cannot
/// take the report, so the dialog stays open when it is chosen.
com::PrinterChoice ChoosePrinter(const std::string& aCurrentPrinter, int aCopies);

} // namespace nvs::platform::desktop
