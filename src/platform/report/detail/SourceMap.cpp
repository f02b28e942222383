// A small scanner over text the xml layer has already parsed: it only has to find where markup starts and
// ends (comments, CDATA, processing instructions, quoted attribute values), never to judge the text.
#include "platform/report/detail/SourceMap.h"

namespace nvs::platform::report::detail {
namespace {

// The four white space characters of XML; nameEnd stops at any of them.
bool isBlank(char aChar) {
  return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\r';
}

// One pass over the text: elements_ grows in the order of start tags, and open_ holds the indices
// of elements whose end tag has not come yet, so its last entry is the innermost open element.
class Scanner {
public:
  explicit Scanner(std::string_view aText) : text_(aText) {}

  std::vector<ElementSpan> run() {
    // Skipping the 3-byte mark still leaves every offset an index into the whole text.
    std::size_t i = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while ((i = text_.find('<', i)) != std::string_view::npos) {
      std::string_view rest = text_.substr(i);
      // The order of these tests matters: "<!--" and "<![CDATA[" come before the plain "<!" case,
      // which ends at the first ">" and so would stop inside a comment or CDATA section that holds
      // one.
      if (rest.starts_with("<!--"))
        i = skipPast(i + 4, "-->");
      else if (rest.starts_with("<![CDATA["))
        i = skipPast(i + 9, "]]>");
      else if (rest.starts_with("<?"))
        i = skipPast(i + 2, "?>");
      else if (rest.starts_with("</"))
        i = endTag(i);
      else if (rest.starts_with("<!"))
        i = skipPast(i + 2, ">");
      else
        i = startTag(i);
    }
    return std::move(elements_);
  }

private:
  // The index just past aEnd, or the text's size when aEnd is absent, which makes the next find in
  // run fail and ends the scan; for example skipPast(4, "-->") on "<!--a-->" finds 5 and returns
  // 8.
  std::size_t skipPast(std::size_t aFrom, std::string_view aEnd) const {
    std::size_t found = text_.find(aEnd, aFrom);
    return found == std::string_view::npos ? text_.size() : found + aEnd.size();
  }
  std::size_t skipBlanks(std::size_t aFrom) const {
    while (aFrom < text_.size() && isBlank(text_[aFrom]))
      ++aFrom;
    return aFrom;
  }
  std::size_t nameEnd(std::size_t aFrom) const {
    while (aFrom < text_.size() && !isBlank(text_[aFrom]) && text_[aFrom] != '/' && text_[aFrom] != '>' &&
           text_[aFrom] != '=')
      ++aFrom;
    return aFrom;
  }

  std::size_t startTag(std::size_t aBegin) {
    ElementSpan span;
    span.begin = aBegin;
    // The innermost element still open is the parent, because its end tag has not been seen yet.
    span.parent = open_.empty() ? -1 : open_.back();
    span.nameEnd = nameEnd(aBegin + 1);
    span.attributesEnd = span.nameEnd;
    std::size_t i = span.nameEnd;
    // begin is set before the blanks are skipped, so the range from begin to just past the closing
    // quote covers an attribute together with its leading white space.
    for (;;) {
      std::size_t blanks = i;
      i = skipBlanks(i);
      if (i >= text_.size() || text_[i] == '/' || text_[i] == '>')
        break;
      AttributeSpan attribute;
      attribute.begin = blanks;
      attribute.nameBegin = i;
      std::size_t end = nameEnd(i);
      attribute.name = text_.substr(i, end - i);
      // Jumping to the next quote steps over the "=" and any blanks around it.
      i = text_.find_first_of("\"'", end);
      if (i == std::string_view::npos)
        break;
      attribute.quote = text_[i];
      attribute.valueBegin = i + 1;
      attribute.valueEnd = text_.find(attribute.quote, i + 1);
      if (attribute.valueEnd == std::string_view::npos)
        attribute.valueEnd = text_.size();
      i = attribute.valueEnd + 1;
      span.attributesEnd = i;
      span.attributes.push_back(attribute);
    }
    // For <a x="1"/> the loop stops at "/", so the element counts as an empty-element tag with no
    // content.
    span.emptyTag = i < text_.size() && text_[i] == '/';
    span.startTagEnd = skipPast(i, ">");
    if (span.emptyTag) {
      span.contentEnd = span.end = span.startTagEnd;
      elements_.push_back(std::move(span));
    } else {
      // The index is taken before push_back, so it is the element's own position in elements_.
      open_.push_back(static_cast<int>(elements_.size()));
      elements_.push_back(std::move(span));
    }
    // Scanning goes on from just past the start tag, inside the element's content.
    return elements_.back().startTagEnd;
  }

  // The end tag closes the innermost open element without comparing names, which relies on the
  // text being well formed; an end tag with nothing open is skipped.
  std::size_t endTag(std::size_t aBegin) {
    std::size_t end = skipPast(aBegin + 2, ">");
    if (!open_.empty()) {
      ElementSpan& span = elements_[static_cast<std::size_t>(open_.back())];
      span.contentEnd = aBegin;
      span.end = end;
      open_.pop_back();
    }
    return end;
  }

  std::string_view text_;
  std::vector<ElementSpan> elements_;
  std::vector<int> open_;
};

// Markup characters as entities, tabs and line breaks as character references (a parser would turn them
// into spaces in an attribute, and drop a CR anywhere); aQuote, when not 0, is the attribute value's quote.
std::string escape(std::string_view aText, char aQuote) {
  // Inside an attribute value only the quote that delimits it is escaped (with a single quote, '
  // becomes &apos; and " stays), and ">" is escaped only in content.
  std::string out;
  out.reserve(aText.size());
  for (char c : aText) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>' && aQuote == '\0')
      out += "&gt;";
    else if (c == aQuote)
      out += aQuote == '"' ? "&quot;" : "&apos;";
    else if (c == '\t')
      out += "&#9;";
    else if (c == '\n')
      out += "&#10;";
    else if (c == '\r')
      out += "&#13;";
    else
      out += c;
  }
  return out;
}

} // namespace

// A linear search that returns the first attribute of that name, or nullptr.
const AttributeSpan* ElementSpan::attribute(std::string_view aName) const {
  for (const AttributeSpan& attribute : attributes)
    if (attribute.name == aName)
      return &attribute;
  return nullptr;
}

std::vector<ElementSpan> MapElements(std::string_view aText) {
  return Scanner(aText).run();
}

// Only the bytes before aOffset are searched; in "ab\ncd" offset 4 finds the newline at 2 and
// gives 3, and with no newline before aOffset the result is 0.
std::size_t LineStart(std::string_view aText, std::size_t aOffset) {
  std::size_t newline = aText.substr(0, aOffset).rfind('\n');
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// In "  <x" offset 2 gives "  "; a single other character before aOffset on that line gives an
// empty view.
std::string_view IndentBefore(std::string_view aText, std::size_t aOffset) {
  std::size_t start = LineStart(aText, aOffset);
  std::string_view before = aText.substr(start, aOffset - start);
  for (char c : before)
    if (c != ' ' && c != '\t')
      return {};
  return before;
}

// Only the first line break is looked at; a text without one gets "\n".
std::string_view LineBreakOf(std::string_view aText) {
  std::size_t newline = aText.find('\n');
  return newline != std::string_view::npos && newline > 0 && aText[newline - 1] == '\r' ? "\r\n" : "\n";
}

std::string EscapeAttribute(std::string_view aValue, char aQuote) {
  return escape(aValue, aQuote);
}

std::string EscapeText(std::string_view aText) {
  return escape(aText, '\0');
}

} // namespace nvs::platform::report::detail
