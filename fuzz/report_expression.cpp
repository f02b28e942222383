// Template expressions, evaluated over fields, page variables and a report function that echo what they are
// given, and the value printed with a number and a date format: the input is the expression, then, after
// the first byte 0x01, the number format, then after the next the date format.
#include "FuzzInput.h"

#include "platform/report/ReportError.h"
#include "platform/report/ReportExpression.h"

#include <string_view>

namespace {

using namespace nvs::platform::report;

class EchoScope final : public ExpressionScope {
public:
  Value field(nvs::StringView aPipeline, nvs::StringView aField) const override {
    return Value::Text(nvs::String(aPipeline) + u"1" + nvs::String(aField));
  }
  Value variable(nvs::StringView aName) const override { return Value::Number(double(aName.size()) / 4); }
  Value call(nvs::StringView aName, const std::vector<Value>& aArgs) const override {
    if (aArgs.empty())
      return Value::DateTime(double(aName.size()) * 1000.5);
    return aArgs.back();
  }
};

// The next piece of aInput up to a byte 0x01 (all of it when there is none); aInput keeps the rest.
std::string_view piece(std::string_view& aInput) {
  const std::size_t end = aInput.find('\x01');
  const std::string_view result = aInput.substr(0, end);
  aInput.remove_prefix(end == std::string_view::npos ? aInput.size() : end + 1);
  return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string_view input = nvs::fuzz::bytesOf(aData, aSize);
  const nvs::String text = nvs::Utf8ToString(piece(input));
  const nvs::String numberFormat = nvs::Utf8ToString(piece(input));
  const nvs::String dateFormat = nvs::Utf8ToString(piece(input));
  try {
    const ExpressionPtr expression = Expression::parse(text);
    expression->reads(u"PageCount");
    const Value value = expression->evaluate(EchoScope());
    FormatValue(value, numberFormat, dateFormat);
  } catch (const ReportError&) {
  }
  return 0;
}
