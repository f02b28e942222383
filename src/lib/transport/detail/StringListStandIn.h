// STAND-IN: the few string-list operations the e-mail sender needs, until core's string list is on main;
// then this file goes and the sender's lists become core's lists.
#pragma once

#include "lib/core/nvsText.h"

#include <vector>

namespace nvs::transport_detail {

class StringListStandIn {
public:
  void Clear() { items_.clear(); }
  void Add(String aItem) { items_.push_back(std::move(aItem)); }
  int Count() const { return static_cast<int>(items_.size()); }
  const String& Strings(int aIndex) const { return items_.at(static_cast<std::size_t>(aIndex)); }

  /// Every line followed by CR LF, the last one included.
  String Text() const;
  /// Splits at CR LF, CR or LF; a NUL ends the text.
  void SetText(StringView aText);

  char16_t Delimiter() const { return delimiter_; }
  void SetDelimiter(char16_t aValue) { delimiter_ = aValue; }
  char16_t QuoteChar() const { return quoteChar_; }
  /// The items joined by the delimiter, quoted where an item holds the delimiter, a quote or a blank.
  String DelimitedText() const;
  /// Clears the list and fills it from one delimited text; blanks and control characters separate items too.
  void SetDelimitedText(StringView aText);

private:
  std::vector<String> items_;
  char16_t delimiter_ = u',';
  char16_t quoteChar_ = u'"';
};

} // namespace nvs::transport_detail
