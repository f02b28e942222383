// The printer-system slot and the rules shared by every printer system: which destination a name stands
// for, which paper a name stands for, and the options a job becomes.
#include "platform/print/PrinterSystem.h"

#include "base/nvsText.h"
#include "platform/print/CupsPrinterSystem.h"

#include <algorithm>
#include <atomic>

namespace nvs::platform::print {

namespace {

std::atomic<PrinterSystem*>& installedSystem() {
  static std::atomic<PrinterSystem*> slot{nullptr};
  return slot;
}

bool sameName(std::string_view aLeft, std::string_view aRight) {
  // An empty left name never matches; as a result, an empty legacyName cannot match an empty
  // wanted name.
  return !aLeft.empty() && AnsiUpperCase(Utf8ToString(aLeft)) == AnsiUpperCase(Utf8ToString(aRight));
}

const char* sidesKeyword(Sides aSides) {
  switch (aSides) {
  case Sides::OneSided:
    return "one-sided";
  case Sides::TwoSidedLongEdge:
    return "two-sided-long-edge";
  case Sides::TwoSidedShortEdge:
    return "two-sided-short-edge";
  }
  // Reached only for a value outside the enum, which then prints one-sided.
  return "one-sided";
}

} // namespace

PrinterSystem& CurrentPrinterSystem() {
  // The CUPS system is built on first use and is returned whenever nothing is installed.
  static CupsPrinterSystem cups;
  PrinterSystem* installed = installedSystem().load();
  return installed ? *installed : cups;
}

void SetPrinterSystem(PrinterSystem* aSystem) {
  installedSystem().store(aSystem);
}

std::optional<std::string> ResolvePrinter(PrinterSystem& aSystem, std::string_view aName) {
  const std::vector<std::string> printers = aSystem.printers();
  // With no printers there is neither a name nor a fallback to give.
  if (printers.empty())
    return std::nullopt;
  const auto named = std::find_if(printers.begin(), printers.end(),
                                  [&](const std::string& aPrinter) { return sameName(aPrinter, aName); });
  if (named != printers.end())
    return *named;
  if (auto fallback = aSystem.defaultPrinter())
    return fallback;
  // For printers {"Office","Lab"}, the name "lab" gives "Lab"; "x" gives the default, or "Office"
  // when there is no default.
  return printers.front();
}

std::optional<Paper> FindPaper(const std::vector<Paper>& aPapers, std::string_view aWanted) {
  for (const Paper& paper : aPapers) {
    // Names are tried in the order localized, PWG, legacy, and the first paper in list order wins.
    if (sameName(paper.localizedName, aWanted) || sameName(paper.pwgName, aWanted) ||
        sameName(paper.legacyName, aWanted))
      return paper;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> JobOptions(const PrintJob& aJob) {
  // Zero or negative copies are rejected here, so every printer system gets this check.
  if (aJob.copies < 1)
    throw PrintError(PrintErrorKind::InvalidJob, "a job prints at least one copy, not " + std::to_string(aJob.copies));
  std::vector<std::pair<std::string, std::string>> options{{"copies", std::to_string(aJob.copies)},
                                                           {"sides", sidesKeyword(aJob.sides)}};
  // Without a media option, the printer uses its default paper.
  if (!aJob.media.empty())
    options.emplace_back("media", aJob.media);
  return options;
}

} // namespace nvs::platform::print
