// The small expression language of templates: literals, pipeline fields, the page variables, report
// functions called by name, "+" "-" "*" "/" and parentheses. Parsed once when the template loads.
#pragma once

#include "platform/report/ReportData.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace nvs::platform::report {

/// What an expression reads while it is evaluated.
class ExpressionScope {
public:
  virtual ~ExpressionScope() = default;
  /// The value of a field of the current row of a pipeline (empty text when either is unknown).
  virtual Value field(StringView aPipeline, StringView aField) const = 0;
  /// "Page" or "PageCount".
  virtual Value variable(StringView aName) const = 0;
  /// A report function; throws ReportError(Expression) when nobody provides it.
  virtual Value call(StringView aName, const std::vector<Value>& aArgs) const = 0;
};

/// How deep parentheses, unary minus signs and function calls may nest in one expression: far beyond what a
/// form needs (a handful), near enough that reading and evaluating stay shallow. A chain of "+" or "*"
/// operands is one level however long it is.
inline constexpr int kMaxExpressionNesting = 100;

class Expression {
public:
  /// Parses aText; throws ReportError(Expression) naming the position of the first fault, or the nesting
  /// limit when the text goes deeper than kMaxExpressionNesting.
  static std::shared_ptr<const Expression> parse(StringView aText);
  virtual ~Expression() = default;
  virtual Value evaluate(const ExpressionScope& aScope) const = 0;
  /// True when the expression reads the variable aName (to know whether pages must be counted first).
  virtual bool reads(StringView aVariable) const = 0;
};

using ExpressionPtr = std::shared_ptr<const Expression>;

/// A number written with "." as the decimal point (digits, optional sign and exponent), whatever the process
/// locale says; none unless the whole text is the number and it is finite.
std::optional<double> ParseDecimal(std::string_view aText);

/// A value as text with no format: numbers in the general format with the regional decimal separator,
/// dates as date and time, Booleans as "True" and "False".
String ValueToText(const Value& aValue);

/// A value as the component prints it. aNumberFormat ("#,##0.00" style: "0" digit, "#" optional digit,
/// "," thousands, "." decimals, ";" sections for positive, negative and zero) applies to numbers and to texts
/// written as XML numbers ("1234.50"); aDateFormat (the run-time's date tokens) to dates and to texts written
/// as XML dates ("2017-03-01" or "2017-03-01T10:20:30-03:00"). Otherwise the text is as ValueToText gives it.
String FormatValue(const Value& aValue, StringView aNumberFormat, StringView aDateFormat);

} // namespace nvs::platform::report
