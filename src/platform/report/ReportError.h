// The report layer's one failure type: what went wrong (a kind the caller can map) and a message that
// stands on its own, in the system's language, since the report components' failures reach the host as they are.
#pragma once

#include <stdexcept>
#include <string>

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

} // namespace nvs::platform::report
