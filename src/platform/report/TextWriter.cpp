// The text page sink: bands become lines as their pages come.
#include "platform/report/TextWriter.h"

#include "platform/report/detail/OutputFile.h"

#include <algorithm>

namespace nvs::platform::report {
namespace {

// Builds each line of the text output as the layout hands it a page, writing it to the output file
// straight away.
class TextSink final : public PageSink {
public:
  explicit TextSink(const std::filesystem::path& aFile) : file_(aFile) {}

  // Each band that holds at least one text item becomes one line; a band with only pictures, bars,
  // lines or rectangles writes nothing. The stable sort orders texts by left edge and keeps the
  // layout's order for texts that start at the same left.
  void addPage(const Page& aPage) override {
    for (const PrintedBand& band : aPage.bands) {
      std::vector<const PrintedItem*> texts;
      for (const PrintedItem& item : band.items)
        if (item.kind == PrintedItem::Kind::Text)
          texts.push_back(&item);
      if (texts.empty())
        continue;
      std::stable_sort(texts.begin(), texts.end(),
                       [](const PrintedItem* a, const PrintedItem* b) { return a->box.left < b->box.left; });
      String line;
      for (const PrintedItem* item : texts) {
        if (!line.empty())
          line += u',';
        line += u'"';
        for (char16_t c : item->text)
          line += c == u'"' ? String(u"\"\"") : c == u'\r' || c == u'\n' ? String(u" ") : String(1, c);
        line += u'"';
      }
      file_.stream() << StringToUtf8(line) << '\n';
    }
  }

  void finish() { file_.commit(); }

private:
  detail::OutputFile file_;
};

} // namespace

// If LayoutReport throws, finish is never reached and the sink's OutputFile removes the partial
// file as it is destroyed; the page count is LayoutReport's own.
int RenderText(const ReportTemplate& aTemplate, const ReportInput& aInput, const std::filesystem::path& aFile) {
  TextSink sink(aFile);
  int pages = LayoutReport(aTemplate, aInput, sink);
  sink.finish();
  return pages;
}

} // namespace nvs::platform::report
