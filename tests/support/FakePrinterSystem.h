// A printer system for tests: a destination list with a default and papers per printer, and the jobs
// submitted to it captured with their PDF bytes and options. It installs itself process-wide for its lifetime.
#pragma once

#include "base/nvsText.h"
#include "platform/print/PrinterSystem.h"

#include <mutex>

namespace nvs::test {

class FakePrinterSystem final : public platform::print::PrinterSystem {
public:
  struct Job {
    int32_t id = 0;
    std::string printer;
    Bytes pdf;
    platform::print::PrintJob settings;
    std::vector<std::pair<std::string, std::string>> options;
  };

  FakePrinterSystem();
  ~FakePrinterSystem() override;
  FakePrinterSystem(const FakePrinterSystem&) = delete;
  FakePrinterSystem& operator=(const FakePrinterSystem&) = delete;

  /// Adds a destination after the others.
  void addPrinter(std::string aName, std::vector<platform::print::Paper> aPapers = {});
  /// The default destination (none at start).
  void setDefault(std::optional<std::string> aName);
  /// Makes every submit fail with JobRefused and this reason; an empty reason lets jobs through again.
  void refuseJobs(std::string aReason);
  std::vector<Job> jobs() const;

  std::vector<std::string> printers() override;
  std::optional<std::string> defaultPrinter() override;
  std::vector<platform::print::Paper> papers(const std::string& aPrinter) override;
  int32_t submit(const std::string& aPrinter, const std::filesystem::path& aPdf,
                 const platform::print::PrintJob& aJob) override;

private:
  struct Printer {
    std::string name;
    std::vector<platform::print::Paper> papers;
  };
  const Printer& find(const std::string& aName) const;

  mutable std::mutex lock_;
  std::vector<Printer> printers_;
  std::optional<std::string> default_;
  std::string refusal_;
  std::vector<Job> jobs_;
};

/// The papers a typical office printer offers: A4, Letter and Legal with their three names each.
std::vector<platform::print::Paper> OfficePapers();

} // namespace nvs::test
