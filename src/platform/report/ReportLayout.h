// The band layout engine: it walks the pipelines, places the bands on pages (page header and footer on
// every page, title first, summary last, groups and sub-reports in between) and hands each page on as soon
// as it is complete, so memory stays flat however many pages a report has.
#pragma once

#include "platform/report/ReportTemplate.h"

#include <memory>
#include <vector>

namespace nvs::platform::report {

/// One thing to draw, placed on the page.
struct PrintedItem {
  enum class Kind { Text, Line, Rectangle, Picture, Bars };
  Kind kind = Kind::Text;
  Box box;                           // points from the page's top left corner
  const Component* source = nullptr; // font, alignment, borders, wrapping, colours, line width
  String text;                       // Text: what prints; Bars: the encoded text
  std::shared_ptr<const Picture> picture;
  std::shared_ptr<const std::vector<bool>> bars;  // Code 128 modules, dark = true
};

struct PrintedBand {
  BandKind kind = BandKind::Detail;
  Box box;
  std::vector<PrintedItem> items;  // in the template's order
};

struct Page {
  int number = 0;
  double width = 0, height = 0;  // points
  std::vector<PrintedBand> bands;
};

/// Receives the pages in order while the report is laid out.
class PageSink {
public:
  virtual ~PageSink() = default;
  virtual void addPage(const Page& aPage) = 0;
};

/// Lays out the report and hands each page to aSink; returns the number of pages. When some expression
/// reads PageCount the pages are counted in a first pass that draws nothing.
int LayoutReport(const ReportTemplate& aTemplate, const ReportInput& aInput, PageSink& aSink);

} // namespace nvs::platform::report
