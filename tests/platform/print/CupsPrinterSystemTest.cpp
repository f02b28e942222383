// The CUPS printer system against a real scheduler started by the test: the queue is listed and is the
// default, its papers carry their three names, and a job reaches the queue's file with its options.
#include "platform/print/CupsPrinterSystem.h"

#include "support/CupsTestServer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>

namespace nvs::platform::print {
namespace {

// The named attributes of a job, as text, asked of the scheduler.
std::map<std::string, std::string> jobAttributes(int32_t aJobId, std::initializer_list<const char*> aNames) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/printers/NVS_PDF");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", aJobId);
  // The job's owner sees its private values (the job's name among them).
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");  // takes the request
  std::map<std::string, std::string> values;
  for (const char* name : aNames) {
    if (ipp_attribute_t* attribute = response ? ippFindAttribute(response, name, IPP_TAG_ZERO) : nullptr) {
      char text[256];
      ippAttributeString(attribute, text, sizeof text);
      values[name] = text;
    }
  }
  ippDelete(response);
  return values;
}

TEST(CupsPrinterSystem, ListsPapersAndPrintsThroughARealScheduler) {
  test::CupsTestServer server;
  CupsPrinterSystem cups;
  EXPECT_EQ(cups.printers(), std::vector<std::string>{"NVS_PDF"});
  EXPECT_EQ(cups.defaultPrinter(), "NVS_PDF");
  EXPECT_EQ(ResolvePrinter(cups, "other"), "NVS_PDF");

  const std::vector<Paper> papers = cups.papers("nvs_pdf");
  ASSERT_GE(papers.size(), 3u) << server.log();
  const auto a4 = FindPaper(papers, "iso_a4_210x297mm");
  ASSERT_TRUE(a4);
  EXPECT_EQ(a4->legacyName, "A4");
  EXPECT_FALSE(a4->localizedName.empty());
  // The PPD gives sizes in points: 595 x 842.
  EXPECT_NEAR(a4->width, 21000, 20);
  EXPECT_NEAR(a4->length, 29700, 20);
  const auto legal = FindPaper(papers, "legal");
  ASSERT_TRUE(legal);
  EXPECT_EQ(legal->pwgName, "na_legal_8.5x14in");
  EXPECT_EQ(FindPaper(papers, legal->localizedName)->pwgName, "na_legal_8.5x14in");

  test::TempDir dir;
  const Bytes pdf = "%PDF-1.4\n% FendraGovX test document\n%%EOF\n";
  test::WriteFileBytes(dir / "report.pdf", pdf);
  const int32_t job = cups.submit("NVS_PDF", dir / "report.pdf", {"Relatório", 2, Sides::TwoSidedLongEdge, "Legal"});
  EXPECT_GT(job, 0);
  ASSERT_TRUE(server.waitForIdleQueue()) << server.log();
  const auto attributes = jobAttributes(job, {"copies", "sides", "media", "job-name", "job-state"});
  EXPECT_EQ(attributes, (std::map<std::string, std::string>{{"copies", "2"},
                                                             {"sides", "two-sided-long-edge"},
                                                             {"media", "Legal"},
                                                             {"job-name", "Relatório"},
                                                             {"job-state", "completed"}}))
      << server.log();
  ASSERT_TRUE(std::filesystem::exists(server.output())) << server.log();
  EXPECT_NE(test::ReadFileBytes(server.output()).find(pdf), std::string::npos);

  EXPECT_THROW(cups.papers("NVS_OTHER"), PrintError);
}

} // namespace
} // namespace nvs::platform::print
