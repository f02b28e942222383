// The narrow stand-in for the platform's printing: the installed printers and the default one, each
// printer's papers under all the names a user may know them by, and jobs that print a PDF file with copies,
// sides and paper. The system's printers come through CUPS; tests install a fake destination list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvs::platform::print {

/// One paper a printer offers. Names are UTF-8.
struct Paper {
  /// The PWG self-describing name ("iso_a4_210x297mm", "na_letter_8.5x11in").
  std::string pwgName;
  /// The older PPD name ("A4", "Letter"); empty when the paper has none.
  std::string legacyName;
  /// The name shown to the user, in the user's language.
  std::string localizedName;
  /// Size in hundredths of millimetres.
  int32_t width = 0;
  int32_t length = 0;
};

enum class Sides { OneSided, TwoSidedLongEdge, TwoSidedShortEdge };

/// What one job asks of the printer.
struct PrintJob {
  /// The job's name in the printer's queue.
  std::string title;
  /// 1 or more.
  int32_t copies = 1;
  Sides sides = Sides::OneSided;
  /// A paper name the printer knows (any of Paper's names); empty: the printer's default paper.
  std::string media;
};

enum class PrintErrorKind {
  NoSuchPrinter,  // no destination of that name
  Unavailable,    // the print system cannot be reached or cannot describe the printer
  InvalidJob,     // the job asks for something impossible (no copies, no file)
  JobRefused,     // the print system refused or broke off the job
};

class PrintError : public std::runtime_error {
public:
  PrintError(PrintErrorKind aKind, const std::string& aDetail) : std::runtime_error(aDetail), kind_(aKind) {}
  PrintErrorKind kind() const noexcept { return kind_; }

private:
  PrintErrorKind kind_;
};

/// The printers of the machine. Printer names are compared without regard to case, as the print system does.
class PrinterSystem {
public:
  virtual ~PrinterSystem() = default;
  /// The destinations' names, in the print system's order (an instance as "printer/instance"). Empty when
  /// none is installed or the print system is not running.
  virtual std::vector<std::string> printers() = 0;
  /// The default destination, if there is one.
  virtual std::optional<std::string> defaultPrinter() = 0;
  /// The papers of a destination, in the driver's order. Fails with NoSuchPrinter or Unavailable.
  virtual std::vector<Paper> papers(const std::string& aPrinter) = 0;
  /// Prints a PDF file as one job and returns the job's number. Fails with NoSuchPrinter, InvalidJob,
  /// Unavailable or JobRefused (with the print system's reason).
  virtual int32_t submit(const std::string& aPrinter, const std::filesystem::path& aPdf, const PrintJob& aJob) = 0;
};

/// The printer system in use: CUPS unless a host or a test installed another.
PrinterSystem& CurrentPrinterSystem();
/// Installs aSystem (not owned) process-wide; nullptr restores CUPS.
void SetPrinterSystem(PrinterSystem* aSystem);

/// The destination a printer name stands for: the printer of that name, else the default, else the first
/// one. None when no printer is installed.
std::optional<std::string> ResolvePrinter(PrinterSystem& aSystem, std::string_view aName);
/// The first paper whose localized, PWG or legacy name equals aWanted without regard to case (accented
/// Latin letters included).
std::optional<Paper> FindPaper(const std::vector<Paper>& aPapers, std::string_view aWanted);
/// The job's settings as print options: "copies", "sides" ("one-sided", "two-sided-long-edge",
/// "two-sided-short-edge") and, when a paper is named, "media". Fails with InvalidJob for fewer than one copy.
std::vector<std::pair<std::string, std::string>> JobOptions(const PrintJob& aJob);

} // namespace nvs::platform::print
