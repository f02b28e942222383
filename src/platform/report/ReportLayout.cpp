// The layout pass. Bands have the height the template gives them; a band that does not fit above the page
// footer starts a new page, unless the page is still empty (a band taller than the page is cut, not looped on).
#include "platform/report/ReportLayout.h"

#include "platform/report/Code128.h"
#include "platform/report/ReportError.h"

#include <unordered_map>

namespace nvs::platform::report {
namespace {

// Lays out one report. The bands' expressions are evaluated against this object, so field,
// variable and call read the row, page number and page count that the layout state holds when each
// band is emitted.
class Layouter final : public ExpressionScope {
public:
  Layouter(const ReportTemplate& aTemplate, const ReportInput& aInput, PageSink& aSink)
      : tpl_(aTemplate), input_(aInput), sink_(aSink) {}

  // When any component reads PageCount, a first pass runs with counting_ set. It walks the same
  // bands without building or sending pages and yields the total, which the second pass then gives
  // to PageCount. Otherwise pageCount_ stays 0.
  int run() {
    if (tpl_.readsPageCount()) {
      counting_ = true;
      pageCount_ = pass();
      counting_ = false;
    }
    return pass();
  }

  // Takes the pipeline's current row from rows_, or row 0 for a pipeline not yet walked. An
  // unknown pipeline, an unknown field or a row past the end all give empty text.
  Value field(StringView aPipeline, StringView aField) const override {
    const Pipeline* pipeline = find(aPipeline);
    if (!pipeline)
      return Value::Text({});
    std::optional<std::size_t> index = pipeline->fieldIndex(aField);
    std::size_t row = currentRow(pipeline);
    if (!index || row >= pipeline->rowCount())
      return Value::Text({});
    return Value::Text(pipeline->value(row, *index));
  }

  // Only "Page", compared with SameText, gives the current page number; every other name gives
  // pageCount_.
  Value variable(StringView aName) const override {
    return Value::Number(SameText(aName, u"Page") ? page_.number : pageCount_);
  }

  // The input's functions object is asked first. A missing object and an empty answer both end in
  // ReportError(Expression) naming the function.
  Value call(StringView aName, const std::vector<Value>& aArgs) const override {
    std::optional<Value> result;
    if (input_.functions)
      result = input_.functions->call(aName, aArgs);
    if (!result)
      throw ReportError(ReportErrorKind::Expression, "Função desconhecida no relatório: " + StringToUtf8(aName));
    return *result;
  }

private:
  // Returns the first pipeline whose name matches with SameText; null entries are skipped.
  const Pipeline* find(StringView aName) const {
    for (const Pipeline* p : input_.pipelines)
      if (p && SameText(p->name(), aName))
        return p;
    return nullptr;
  }
  std::size_t currentRow(const Pipeline* aPipeline) const {
    auto it = rows_.find(aPipeline);
    return it == rows_.end() ? 0 : it->second;
  }

  // Clears row positions and open sub-report headers, so the printing pass starts exactly as the
  // counting pass did and breaks pages at the same places. The page number left after finishPage
  // is the page count.
  int pass() {
    page_ = {};
    rows_.clear();
    repeatHeaders_.clear();
    beginPage();
    if (tpl_.title)
      place(*tpl_.title);
    const Pipeline* main = input_.pipelines.empty() ? nullptr : input_.pipelines.front();
    if (main)
      printRows(*main);
    if (tpl_.summary)
      place(*tpl_.summary);
    finishPage();
    return page_.number;
  }

  // Each row's group keys are compared as text with the previous row's, and changed is the
  // outermost level that differs. With groups (region, city), previous keys ("N", "A") and current
  // ("N", "B"), changed is 1: the city footer closes and the city header opens, while the region
  // stays open.
  void printRows(const Pipeline& aMain) {
    std::vector<String> keys(tpl_.groups.size());
    const std::size_t count = aMain.rowCount();
    for (std::size_t row = 0; row < count; ++row) {
      rows_[&aMain] = row;
      std::vector<String> now;
      for (const Group& g : tpl_.groups)
        now.push_back(ValueToText(g.key->evaluate(*this)));
      // Row 0 opens every group. On later rows, the size means nothing changed, and the loop below
      // keeps that value only while no key differs.
      std::size_t changed = row == 0 ? 0 : tpl_.groups.size();
      for (std::size_t level = 0; row > 0 && level < now.size() && changed == now.size(); ++level)
        if (now[level] != keys[level])
          changed = level;
      if (row > 0 && changed < now.size()) {
        // The footers are placed with the row pointer moved back, then restored before the headers
        // and detail of the new row.
        rows_[&aMain] = row - 1;  // a group footer shows the group it closes
        closeGroups(changed);
        rows_[&aMain] = row;
      }
      // Headers open from the changed level inward; when nothing changed, this loop does not run.
      for (std::size_t level = changed; level < tpl_.groups.size(); ++level)
        if (tpl_.groups[level].header)
          place(*tpl_.groups[level].header);
      keys = std::move(now);
      if (tpl_.detail)
        place(*tpl_.detail);
    }
    // After the last row every group closes, innermost first; an empty main pipeline prints no
    // group bands at all.
    if (count > 0)
      closeGroups(0);
  }

  // Counts down from the innermost level to aOuterLevel inclusive; the post-decrement in the test
  // lets the unsigned counter stop at 0 without wrapping.
  void closeGroups(std::size_t aOuterLevel) {
    for (std::size_t level = tpl_.groups.size(); level-- > aOuterLevel;)
      if (tpl_.groups[level].footer)
        place(*tpl_.groups[level].footer);
  }

  // The lowest y a body band may reach, keeping the page footer's space above the bottom margin
  // free.
  double limit() const {
    return tpl_.page.height - tpl_.page.marginBottom - (tpl_.pageFooter ? tpl_.pageFooter->height : 0);
  }

  // The 1e-6 lets a band that ends exactly on the limit after rounding stay on the page. On an
  // empty page a band is placed even when it overflows, so an oversized band cannot open page
  // after page. Sub-reports print after their band, below it, shifted by the component's left.
  void place(const Band& aBand, double aOffset = 0) {
    if (y_ + aBand.height > limit() + 1e-6 && !pageEmpty_) {
      finishPage();
      beginPage();
      // The headers of sub-reports still open repeat at the top of the new page, at their own
      // offsets, before the band that caused the break.
      for (const auto& [header, offset] : repeatHeaders_)
        put(*header, offset);
    }
    put(aBand, aOffset);
    for (const Component& c : aBand.components)
      if (c.subReport)
        printSubReport(*c.subReport, aOffset + c.box.left);
  }

  void put(const Band& aBand, double aOffset) {
    emit(aBand, aOffset, y_);
    y_ += aBand.height;
    pageEmpty_ = false;
  }

  // Detail rows follow the master's current row when the detail names a master this report knows.
  // Otherwise the base Pipeline::detailRows is called directly on the pipeline itself with row 0.
  void printSubReport(const SubReport& aSub, double aOffset) {
    const Pipeline* detail = find(aSub.pipeline);
    if (!detail)
      return;
    std::vector<std::size_t> rows;
    String masterName = detail->masterName();
    if (const Pipeline* master = masterName.empty() ? nullptr : find(masterName))
      rows = detail->detailRows(*master, currentRow(master));
    else
      rows = detail->Pipeline::detailRows(*detail, 0);
    if (aSub.header)
      place(*aSub.header, aOffset);
    // Pushed only after the header is placed, so a page break during the detail rows repeats it.
    // It is popped before the footer, so a break there does not repeat it.
    if (aSub.header)
      repeatHeaders_.emplace_back(&*aSub.header, aOffset);
    for (std::size_t row : rows) {
      // Points field() of this pipeline at the row being printed; the entry keeps the last row
      // afterwards.
      rows_[detail] = row;
      if (aSub.detail)
        place(*aSub.detail, aOffset);
    }
    if (aSub.header)
      repeatHeaders_.pop_back();
    if (aSub.footer)
      place(*aSub.footer, aOffset);
  }

  // The page number survives the reset of page_. The page header is emitted directly, never
  // through place, so it cannot break the page itself. pageEmpty_ is set after the header, so the
  // first body band always lands on this page.
  void beginPage() {
    int number = page_.number + 1;
    page_ = {};
    page_.number = number;
    page_.width = tpl_.page.width;
    page_.height = tpl_.page.height;
    y_ = tpl_.page.marginTop;
    if (tpl_.pageHeader) {
      emit(*tpl_.pageHeader, 0, y_);
      y_ += tpl_.pageHeader->height;
    }
    pageEmpty_ = true;
  }

  // The footer sits against the bottom margin whatever y_ has reached; only the printing pass
  // hands the page to the sink.
  void finishPage() {
    if (tpl_.pageFooter)
      emit(*tpl_.pageFooter, 0, tpl_.page.height - tpl_.page.marginBottom - tpl_.pageFooter->height);
    if (!counting_)
      sink_.addPage(page_);
  }

  // The band box runs from the left margin plus aOffset to the right margin. Component boxes move
  // by the same left and the band's top. Items that fill refuses are left out.
  void emit(const Band& aBand, double aOffset, double aTop) {
    if (counting_)
      return;
    PrintedBand printed;
    printed.kind = aBand.kind;
    const double left = tpl_.page.marginLeft + aOffset;
    printed.box = {left, aTop, tpl_.page.width - tpl_.page.marginRight - left, aBand.height};
    for (const Component& c : aBand.components) {
      PrintedItem item;
      item.source = &c;
      item.box = {left + c.box.left, aTop + c.box.top, c.box.width, c.box.height};
      if (fill(c, item))
        printed.items.push_back(std::move(item));
    }
    page_.bands.push_back(std::move(printed));
  }

  // Returns false for what must not print: an image with no picture, a barcode with empty text,
  // and sub-report components, which place prints as bands of their own.
  bool fill(const Component& c, PrintedItem& aItem) {
    switch (c.kind) {
    case ComponentKind::Label:
      aItem.text = c.text;
      return true;
    case ComponentKind::Field:
      aItem.text = printed(field(c.pipeline, c.field), c);
      return true;
    case ComponentKind::Memo:
      if (c.expression)
        aItem.text = printed(c.expression->evaluate(*this), c);
      else if (!c.field.empty())
        aItem.text = printed(field(c.pipeline, c.field), c);
      else
        aItem.text = c.text;
      return true;
    case ComponentKind::Expression:
      aItem.text = printed(c.expression->evaluate(*this), c);
      return true;
    case ComponentKind::Image:
      aItem.kind = PrintedItem::Kind::Picture;
      aItem.picture = c.expression ? qrFor(c) : c.picture;
      return aItem.picture != nullptr;
    case ComponentKind::Barcode: {
      aItem.kind = PrintedItem::Kind::Bars;
      // Field text goes to the encoder unformatted; an expression's value goes through
      // ValueToText.
      aItem.text = c.expression ? ValueToText(c.expression->evaluate(*this)) : field(c.pipeline, c.field).text;
      if (aItem.text.empty())
        return false;
      aItem.bars = std::make_shared<const std::vector<bool>>(EncodeCode128(aItem.text));
      return true;
    }
    case ComponentKind::Line:
      aItem.kind = PrintedItem::Kind::Line;
      return true;
    case ComponentKind::Rectangle:
      aItem.kind = PrintedItem::Kind::Rectangle;
      return true;
    case ComponentKind::SubReport:
      return false;
    }
    return false;
  }

  // A value's text as it prints. A text without a format is moved, not copied: a memo may hold megabytes.
  static String printed(Value aValue, const Component& c) {
    if (aValue.kind == Value::Kind::Text && c.numberFormat.empty() && c.dateFormat.empty())
      return std::move(aValue.text);
    // Any format, or any value that is not text, goes through FormatValue.
    return FormatValue(aValue, c.numberFormat, c.dateFormat);
  }

  // The symbol is made again only when its text changes: on a detail band it usually does not.
  std::shared_ptr<const Picture> qrFor(const Component& c) {
    String text = ValueToText(c.expression->evaluate(*this));
    // An empty text shows the component's static picture, if it has one, instead of a symbol.
    if (text.empty())
      return c.picture;
    // There is one cache entry per component, keyed by its address and holding the last text and
    // its symbol. The first use creates an empty entry, which the null check below fills.
    auto& [lastText, lastPicture] = qrCache_[&c];
    if (!lastPicture || lastText != text) {
      lastPicture = Picture::qrCode(text);
      lastText = text;
    }
    return lastPicture;
  }

  const ReportTemplate& tpl_;
  const ReportInput& input_;
  PageSink& sink_;
  Page page_;
  double y_ = 0;
  bool pageEmpty_ = true;
  bool counting_ = false;
  int pageCount_ = 0;
  // The current row of each pipeline, read by field() and set by printRows and printSubReport.
  std::unordered_map<const Pipeline*, std::size_t> rows_;
  // A stack of the open sub-report headers with their offsets, innermost last.
  std::vector<std::pair<const Band*, double>> repeatHeaders_;
  std::unordered_map<const Component*, std::pair<String, std::shared_ptr<const Picture>>> qrCache_;
};

} // namespace

// A fresh Layouter per call, so no row, page or cache state crosses from one report to another.
int LayoutReport(const ReportTemplate& aTemplate, const ReportInput& aInput, PageSink& aSink) {
  return Layouter(aTemplate, aInput, aSink).run();
}

} // namespace nvs::platform::report
