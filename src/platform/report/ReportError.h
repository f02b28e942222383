// The report layer's one failure type: what went wrong (a kind the caller can map) and a message that
// stands on its own, in the system's language, since the report components' failures reach the host as they are.
#pragma once

#include "base/nvsText.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nvs::platform::report {

enum class ReportErrorKind {
  Io,               // a template, picture or output file cannot be read or written
  Template,         // the template is not a valid template of our format
  ForeignTemplate,  // the file is a template of another report designer
  Expression,       // an expression does not parse, or calls a function nobody provides
  Barcode,          // a barcode cannot hold its text
  Output,           // cairo refused to draw or to finish a document
};

class ReportError : public std::runtime_error {
public:
  /// aMessage is UTF-8.
  ReportError(ReportErrorKind aKind, const std::string& aMessage) : std::runtime_error(aMessage), kind_(aKind) {}
  ReportErrorKind kind() const noexcept { return kind_; }

private:
  ReportErrorKind kind_;
};

/// How many characters of an outside value a message quotes.
inline constexpr std::size_t kQuotedValueMax = 64;

/// An outside value (a data field, an attribute, an expression) as a message quotes it, in UTF-8: in double
/// quotes, with quotes, backslashes, control characters and invisible formatting characters written as
/// escapes ("\n", "\x00", "\u202e"), and cut after kQuotedValueMax characters, marked by "..." after the
/// closing quote. No value can cut a message short, break its line, reorder it on screen or make it long.
/// aMax: how many characters are kept, when a value is known to need more (a parser's explanation).
std::string QuoteValue(StringView aValue, std::size_t aMax = kQuotedValueMax);
/// The same for UTF-8 text (bytes that are not UTF-8 quote as U+FFFD).
std::string QuoteValue(std::string_view aUtf8, std::size_t aMax = kQuotedValueMax);

} // namespace nvs::platform::report
