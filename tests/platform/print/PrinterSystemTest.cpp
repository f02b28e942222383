// The printing layer: which destination a name stands for, which paper a name stands for, the options a job
// becomes, the process-wide slot, and CUPS itself when no scheduler answers.
#include "platform/print/CupsPrinterSystem.h"

#include "support/FakePrinterSystem.h"
#include "support/TempDir.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

namespace nvs::platform::print {
namespace {

// Runs the action and returns the kind of PrintError it throws, or nullopt when nothing is thrown.
// Any other exception escapes and fails the test.
std::optional<PrintErrorKind> failureKind(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const PrintError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// Each row installs a new FakePrinterSystem, which CurrentPrinterSystem returns while it lives.
// The name is matched ignoring case, then the default is tried, then the first printer added. For
// example, "Canon" with no default resolves to "HP". With no printers at all, the result is
// nullopt.
TEST(ResolvePrinter, TakesTheNamedThenTheDefaultThenTheFirst) {
  const struct {
    const char* name;
    std::vector<std::string> printers;
    std::optional<std::string> defaultPrinter;
    std::string wanted;
    std::optional<std::string> resolved;
  } table[] = {
      {"named", {"HP", "Epson"}, "HP", "Epson", "Epson"},
      {"named ignoring case", {"HP", "Epson"}, "HP", "EPSON", "Epson"},
      {"unknown goes to the default", {"HP", "Epson"}, "Epson", "Canon", "Epson"},
      {"empty goes to the default", {"HP", "Epson"}, "Epson", "", "Epson"},
      {"no default: the first", {"HP", "Epson"}, std::nullopt, "Canon", "HP"},
      {"no printer at all", {}, std::nullopt, "HP", std::nullopt},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    test::FakePrinterSystem fake;
    for (const std::string& printer : row.printers)
      fake.addPrinter(printer);
    fake.setDefault(row.defaultPrinter);
    EXPECT_EQ(ResolvePrinter(CurrentPrinterSystem(), row.wanted), row.resolved);
  }
}

// The wanted name is compared, ignoring case, with each paper's PWG, legacy and localized names.
// "Oficío" puts its accent on a different letter, so it differs by more than case and matches
// nothing. An empty name matches nothing.
TEST(FindPaper, MatchesAnyOfThePapersNames) {
  const std::vector<Paper> papers = test::OfficePapers();
  const struct {
    std::string wanted;
    std::optional<std::string> pwgName;
  } table[] = {
      {"a4", "iso_a4_210x297mm"},
      {"carta", "na_letter_8.5x11in"},             // localized
      {"LETTER", "na_letter_8.5x11in"},            // legacy
      {"NA_LEGAL_8.5X14IN", "na_legal_8.5x14in"},  // PWG
      {"OFÍCIO", "na_legal_8.5x14in"},             // accented letters ignore case too
      {"Oficío", std::nullopt},
      {"A5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.wanted);
    const auto found = FindPaper(papers, row.wanted);
    EXPECT_EQ(found ? std::optional(found->pwgName) : std::nullopt, row.pwgName);
  }
}

// The options come in a fixed order: copies, sides, then media. Media is left out when empty and
// otherwise passed through unchanged. Zero copies throws InvalidJob.
TEST(JobOptions, CarryCopiesSidesAndMedia) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  const struct {
    PrintJob job;
    Options options;
  } table[] = {
      {{"t", 1, Sides::OneSided, ""}, {{"copies", "1"}, {"sides", "one-sided"}}},
      {{"t", 3, Sides::TwoSidedLongEdge, "A4"}, {{"copies", "3"}, {"sides", "two-sided-long-edge"}, {"media", "A4"}}},
      {{"t", 2, Sides::TwoSidedShortEdge, "na_legal_8.5x14in"},
       {{"copies", "2"}, {"sides", "two-sided-short-edge"}, {"media", "na_legal_8.5x14in"}}},
  };
  for (const auto& row : table)
    EXPECT_EQ(JobOptions(row.job), row.options);
  EXPECT_EQ(failureKind([] { (void)JobOptions(PrintJob{"t", 0, Sides::OneSided, ""}); }), PrintErrorKind::InvalidJob);
}

// The fake replaces the CUPS system only for its lifetime. Its destruction restores the system
// that was there before.
TEST(PrinterSystem, TheInstalledSystemServesUntilItGoes) {
  PrinterSystem* cups = &CurrentPrinterSystem();
  EXPECT_NE(dynamic_cast<CupsPrinterSystem*>(cups), nullptr);
  {
    test::FakePrinterSystem fake;
    EXPECT_EQ(&CurrentPrinterSystem(), &fake);
  }
  EXPECT_EQ(&CurrentPrinterSystem(), cups);
}

TEST(PrinterSystem, FakeCapturesJobsAsTheRealOneTakesThem) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "r.pdf", "%PDF-1.4 test");
  test::FakePrinterSystem fake;
  fake.addPrinter("HP", test::OfficePapers());
  // "hp" resolves to "HP", and the first job gets id 1.
  EXPECT_EQ(CurrentPrinterSystem().submit("hp", dir / "r.pdf", {"Report", 2, Sides::TwoSidedLongEdge, "A4"}), 1);
  ASSERT_EQ(fake.jobs().size(), 1u);
  EXPECT_EQ(fake.jobs()[0].printer, "HP");
  EXPECT_EQ(fake.jobs()[0].pdf, "%PDF-1.4 test");
  EXPECT_EQ(fake.jobs()[0].options.size(), 3u);
  // After refuseJobs, submit throws JobRefused even for a printer that exists.
  fake.refuseJobs("printer on fire");
  EXPECT_EQ(failureKind([&] { CurrentPrinterSystem().submit("HP", dir / "r.pdf", PrintJob{}); }),
            PrintErrorKind::JobRefused);
  EXPECT_EQ(failureKind([&] { CurrentPrinterSystem().papers("Canon"); }), PrintErrorKind::NoSuchPrinter);
}

// The destructor resets the server even when an assertion returns early, so later tests reach the
// default scheduler.
TEST(CupsPrinterSystem, WithoutASchedulerThereIsNoPrinter) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "r.pdf", "%PDF-1.4 test");
  // This thread's CUPS calls go to a scheduler socket that does not exist.
  struct ScopedCupsServer {
    explicit ScopedCupsServer(const std::string& aServer) { cupsSetServer(aServer.c_str()); }
    ~ScopedCupsServer() { cupsSetServer(nullptr); }
  } noScheduler((dir / "no-cupsd.sock").string());
  CupsPrinterSystem cups;
  EXPECT_TRUE(cups.printers().empty());
  EXPECT_EQ(cups.defaultPrinter(), std::nullopt);
  EXPECT_EQ(ResolvePrinter(cups, "HP"), std::nullopt);
  EXPECT_EQ(failureKind([&] { cups.papers("HP"); }), PrintErrorKind::NoSuchPrinter);
  EXPECT_EQ(failureKind([&] { cups.submit("HP", dir / "r.pdf", PrintJob{}); }), PrintErrorKind::NoSuchPrinter);
  EXPECT_EQ(failureKind([&] { cups.submit("HP", dir / "missing.pdf", PrintJob{}); }), PrintErrorKind::InvalidJob);
  EXPECT_EQ(failureKind([&] { cups.submit("HP", dir / "r.pdf", PrintJob{"t", 0, Sides::OneSided, ""}); }),
            PrintErrorKind::InvalidJob);
}

} // namespace
} // namespace nvs::platform::print
