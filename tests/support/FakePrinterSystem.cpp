// The fake printer system: the same name rules as the print system (names ignore case), every job kept.
#include "support/FakePrinterSystem.h"

#include "support/TempDir.h"

#include <strings.h>

namespace nvs::test {

using platform::print::Paper;
using platform::print::PrintError;
using platform::print::PrintErrorKind;

FakePrinterSystem::FakePrinterSystem() {
  platform::print::SetPrinterSystem(this);
}

FakePrinterSystem::~FakePrinterSystem() {
  platform::print::SetPrinterSystem(nullptr);
}

void FakePrinterSystem::addPrinter(std::string aName, std::vector<Paper> aPapers) {
  std::lock_guard guard(lock_);
  printers_.push_back({std::move(aName), std::move(aPapers)});
}

// Not checked against the printer list, so a default naming no added printer can be set.
void FakePrinterSystem::setDefault(std::optional<std::string> aName) {
  std::lock_guard guard(lock_);
  default_ = std::move(aName);
}

void FakePrinterSystem::refuseJobs(std::string aReason) {
  std::lock_guard guard(lock_);
  refusal_ = std::move(aReason);
}

std::vector<FakePrinterSystem::Job> FakePrinterSystem::jobs() const {
  std::lock_guard guard(lock_);
  return jobs_;
}

// Callers hold lock_. Names match without regard to case and the first of several equal names
// wins; an unknown name raises NoSuchPrinter.
const FakePrinterSystem::Printer& FakePrinterSystem::find(const std::string& aName) const {
  for (const Printer& printer : printers_) {
    if (strcasecmp(printer.name.c_str(), aName.c_str()) == 0)
      return printer;
  }
  throw PrintError(PrintErrorKind::NoSuchPrinter, "no printer named \"" + aName + "\"");
}

std::vector<std::string> FakePrinterSystem::printers() {
  std::lock_guard guard(lock_);
  std::vector<std::string> names;
  for (const Printer& printer : printers_)
    names.push_back(printer.name);
  return names;
}

std::optional<std::string> FakePrinterSystem::defaultPrinter() {
  std::lock_guard guard(lock_);
  return default_;
}

std::vector<Paper> FakePrinterSystem::papers(const std::string& aPrinter) {
  std::lock_guard guard(lock_);
  return find(aPrinter).papers;
}

// Ids count from 1 by the jobs kept, so a submit that throws uses up no id.
int32_t FakePrinterSystem::submit(const std::string& aPrinter, const std::filesystem::path& aPdf,
                                  const platform::print::PrintJob& aJob) {
  std::lock_guard guard(lock_);
  // find runs first, so an unknown printer is reported before a missing file, and the job records
  // the printer's stored spelling, not the one asked for.
  Job job{static_cast<int32_t>(jobs_.size() + 1), find(aPrinter).name, {}, aJob,
          platform::print::JobOptions(aJob)};
  if (!std::filesystem::is_regular_file(aPdf))
    throw PrintError(PrintErrorKind::InvalidJob, "no file \"" + aPdf.string() + "\" to print");
  // A refused job is still checked for an existing file first, so a missing file reports
  // InvalidJob even while jobs are refused.
  if (!refusal_.empty())
    throw PrintError(PrintErrorKind::JobRefused, refusal_);
  // The bytes are read only after every check has passed.
  job.pdf = ReadFileBytes(aPdf);
  jobs_.push_back(std::move(job));
  return jobs_.back().id;
}

// The sizes agree with the media names at 100 units per millimetre: 21000 by 29700 for 210 x 297
// mm, and 21590 for 8.5 in.
std::vector<Paper> OfficePapers() {
  return {{"iso_a4_210x297mm", "A4", "A4", 21000, 29700},
          {"na_letter_8.5x11in", "Letter", "Carta", 21590, 27940},
          {"na_legal_8.5x14in", "Legal", "Ofício", 21590, 35560}};
}

} // namespace nvs::test
