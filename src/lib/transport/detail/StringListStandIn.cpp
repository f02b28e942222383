// STAND-IN: string-list text and delimited text for the e-mail sender, until core's string list is on main.
// The delimited form follows the run-time's non-strict rules, which hosts rely on through CC and BCC.
#include "lib/transport/detail/StringListStandIn.h"

namespace nvs::transport_detail {

// Items {"a", ""} give "a\r\n\r\n", and an empty list gives empty text, so an empty list and a
// list of one empty item come out different.
String StringListStandIn::Text() const {
  String text;
  for (const String& item : items_)
    text += item + u"\r\n";
  return text;
}

// Only the text before the first NUL is read. A break at the very end adds no empty item, because
// the loop stops once at reaches the size. So "a\nb\n" gives "a", "b", while "a\n\nb" gives "a",
// "", "b".
void StringListStandIn::SetText(StringView aText) {
  items_.clear();
  const StringView text = aText.substr(0, aText.find(u'\0'));
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
      ++end;
    items_.emplace_back(text.substr(at, end - at));
    // A CR directly followed by LF is one break. A lone CR or LF is a break of its own, so "\r\r"
    // gives two empty items.
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
      ++end;
    at = end + 1;
  }
}

String StringListStandIn::DelimitedText() const {
  // The pair of quotes makes SetDelimitedText read back one empty item, where empty text would
  // read back as no items.
  if (items_.size() == 1 && items_.front().empty())
    return String(2, quoteChar_);
  String text;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0)
      text += delimiter_;
    const String& item = items_[i];
    bool quote = false;
    for (char16_t c : item)
      quote = quote || c == delimiter_ || c == quoteChar_ || (c >= 1 && c <= 32);
    if (!quote) {
      text += item;
      continue;
    }
    text += quoteChar_;
    for (char16_t c : item) {
      // An embedded quote is doubled, so x"y becomes "x""y".
      if (c == quoteChar_)
        text += quoteChar_;
      text += c;
    }
    text += quoteChar_;
  }
  return text;
}

void StringListStandIn::SetDelimitedText(StringView aText) {
  items_.clear();
  auto isBlank = [](char16_t c) { return c >= 1 && c <= 32; };
  std::size_t at = 0;
  const std::size_t size = aText.size();
  while (at < size && isBlank(aText[at]))
    ++at;
  while (at < size && aText[at] != u'\0') {
    String item;
    // Inside quotes every character is taken, delimiter, blanks and NUL included, until a quote
    // that is not doubled.
    if (aText[at] == quoteChar_) {
      ++at;
      while (at < size) {
        if (aText[at] == quoteChar_) {
          if (at + 1 < size && aText[at + 1] == quoteChar_) {
            item += quoteChar_;
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        item += aText[at++];
      }
    } else {
      // An unquoted item ends at the delimiter or at any code point up to 32. So "a b,c" reads as
      // three items "a", "b", "c".
      while (at < size && aText[at] != delimiter_ && aText[at] > 32)
        item += aText[at++];
    }
    items_.push_back(std::move(item));
    while (at < size && isBlank(aText[at]))
      ++at;
    if (at < size && aText[at] == delimiter_) {
      // Only a delimiter that is the very last character adds an empty item. "a," gives "a", "",
      // but "a, " gives just "a", since the blanks after it are skipped and the loop ends.
      if (at + 1 == size)
        items_.emplace_back();
      ++at;
      while (at < size && isBlank(aText[at]))
        ++at;
    }
  }
}

} // namespace nvs::transport_detail
