// The machine's printers through libcups: the destinations the scheduler (and the user's lpoptions) list,
// their papers from the destination's description, and jobs sent as PDF documents.
#pragma once

#include "platform/print/PrinterSystem.h"

namespace nvs::platform::print {

class CupsPrinterSystem final : public PrinterSystem {
public:
  std::vector<std::string> printers() override;
  std::optional<std::string> defaultPrinter() override;
  std::vector<Paper> papers(const std::string& aPrinter) override;
  int32_t submit(const std::string& aPrinter, const std::filesystem::path& aPdf, const PrintJob& aJob) override;
};

} // namespace nvs::platform::print
