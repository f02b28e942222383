// A recursive-descent parser into a small tree, and the formatting of values for printing.
#include "platform/report/ReportExpression.h"

#include "platform/report/ReportError.h"

#include "base/nvsDateTime.h"
#include "base/nvsFloatFormat.h"
#include "base/nvsFormatSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace nvs::platform::report {
namespace {

// ASCII only: names are made of ASCII letters, digits and '_'.
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool isNameChar(char16_t c) { return isNameStart(c) || isDigit(c); }

class Literal final : public Expression {
public:
  explicit Literal(Value aValue) : value_(std::move(aValue)) {}
  // reads() asks whether an expression reads a named variable. Literals and field references never
  // do.
  Value evaluate(const ExpressionScope&) const override { return value_; }
  bool reads(StringView) const override { return false; }

private:
  Value value_;
};

class FieldRef final : public Expression {
public:
  FieldRef(String aPipeline, String aField) : pipeline_(std::move(aPipeline)), field_(std::move(aField)) {}
  Value evaluate(const ExpressionScope& aScope) const override { return aScope.field(pipeline_, field_); }
  bool reads(StringView) const override { return false; }

private:
  String pipeline_;
  String field_;
};

class VariableRef final : public Expression {
public:
  explicit VariableRef(String aName) : name_(std::move(aName)) {}
  // The parser creates these only for Page and PageCount.
  Value evaluate(const ExpressionScope& aScope) const override { return aScope.variable(name_); }
  bool reads(StringView aVariable) const override { return SameText(name_, aVariable); }

private:
  String name_;
};

class Call final : public Expression {
public:
  Call(String aName, std::vector<ExpressionPtr> aArgs) : name_(std::move(aName)), args_(std::move(aArgs)) {}
  // Arguments are evaluated left to right, before the scope resolves the function by name.
  Value evaluate(const ExpressionScope& aScope) const override {
    std::vector<Value> values;
    values.reserve(args_.size());
    for (const ExpressionPtr& arg : args_)
      values.push_back(arg->evaluate(aScope));
    return aScope.call(name_, values);
  }
  bool reads(StringView aVariable) const override {
    for (const ExpressionPtr& arg : args_)
      if (arg->reads(aVariable))
        return true;
    return false;
  }

private:
  String name_;
  std::vector<ExpressionPtr> args_;
};

// A text operand of arithmetic reads as a number when it is written as one (XML style or regional style);
// otherwise "+" joins texts.
std::optional<double> asNumber(const Value& aValue) {
  // Booleans read as 0 or 1, and date-times read as their day count. Text is trimmed and parsed in
  // C notation: " 12.5 " gives 12.5, and "abc" gives none.
  if (aValue.kind != Value::Kind::Text)
    return aValue.number;
  return ParseDecimal(StringToUtf8(Trim(aValue.text)));
}

Value apply(char16_t aOperator, const Value& aLeft, const Value& aRight) {
  bool bothNumbers = aLeft.kind == Value::Kind::Number && aRight.kind == Value::Kind::Number;
  // "+" joins when either side is text, unless both are numbers: 'Total: ' + 3 gives the text
  // "Total: " followed by ValueToText of 3. Any other mix, such as a date-time plus a number,
  // becomes a Number.
  if (aOperator == u'+' && !bothNumbers &&
      (aLeft.kind == Value::Kind::Text || aRight.kind == Value::Kind::Text))
    return Value::Text(ValueToText(aLeft) + ValueToText(aRight));
  std::optional<double> a = asNumber(aLeft);
  std::optional<double> b = asNumber(aRight);
  // The message quotes the operand that failed: the right one when the left one was numeric.
  if (!a || !b)
    throw ReportError(ReportErrorKind::Expression, "Operação aritmética sobre um texto que não é número: " +
                                                       QuoteValue(ValueToText(a ? aRight : aLeft)));
  switch (aOperator) {
  case u'+': return Value::Number(*a + *b);
  case u'-': return Value::Number(*a - *b);
  case u'*': return Value::Number(*a * *b);
  // '/' is the only remaining operator the parser produces. A divisor of -0 also equals 0 here.
  default:
    if (*b == 0)
      throw ReportError(ReportErrorKind::Expression, "Divisão por zero numa expressão do relatório");
    return Value::Number(*a / *b);
  }
}

// "a + b - c" or "a * b / c": the operands left to right, folded in a loop, so that a long sum is no
// deeper a tree than a short one.
class Chain final : public Expression {
public:
  using Step = std::pair<char16_t, ExpressionPtr>;
  Chain(ExpressionPtr aFirst, std::vector<Step> aSteps)
      : first_(std::move(aFirst)), steps_(std::move(aSteps)) {}
  Value evaluate(const ExpressionScope& aScope) const override {
    // Evaluated left to right, so "1 + 2 + 'x'" gives the text "3x", while "'x' + 1 + 2" gives
    // "x12".
    Value result = first_->evaluate(aScope);
    for (const auto& [op, operand] : steps_) {
      Value next = operand->evaluate(aScope);
      // A text on the left joins whatever comes; joined in place, a long chain of texts stays linear.
      if (op == u'+' && result.kind == Value::Kind::Text)
        result.text += ValueToText(next);
      else
        result = apply(op, result, next);
    }
    return result;
  }
  bool reads(StringView aVariable) const override {
    if (first_->reads(aVariable))
      return true;
    for (const Step& step : steps_)
      if (step.second->reads(aVariable))
        return true;
    return false;
  }

private:
  ExpressionPtr first_;
  std::vector<Step> steps_;
};

// The grammar is sum, then product, then unary, then primary. depth_ counts the nested levels
// currently open.
class Parser {
public:
  explicit Parser(StringView aText) : text_(aText) {}

  ExpressionPtr parseAll() {
    ExpressionPtr result = parseSum();
    skipBlanks();
    // Text left after a complete expression fails, as in "1 2".
    if (pos_ < text_.size())
      fail("caractere inesperado");
    return result;
  }

private:
  [[noreturn]] void fail(const std::string& aWhat) const {
    // The position is reported 1-based, so a failure at the first character reports 1.
    throw ReportError(ReportErrorKind::Expression, "Expressão inválida (" + aWhat + " na posição " +
                                                       std::to_string(pos_ + 1) + "): " + QuoteValue(text_));
  }
  // Parentheses, unary minus and a call's arguments each take the parser (and the tree it builds) one level
  // deeper; the level is checked before descending, so that no text can exhaust the stack.
  class Level {
  public:
    explicit Level(Parser& aParser) : parser_(aParser) {
      // The depth is raised before the check. If the check throws, the destructor does not run,
      // but the whole parse is abandoned anyway.
      if (++parser_.depth_ > kMaxExpressionNesting)
        parser_.fail("mais de " + std::to_string(kMaxExpressionNesting) +
                     " níveis de parênteses, sinais de menos ou chamadas aninhados");
    }
    ~Level() { --parser_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

  private:
    Parser& parser_;
  };
  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t' || text_[pos_] == u'\r' ||
                                   text_[pos_] == u'\n'))
      ++pos_;
  }
  // Blanks are skipped before every token, so whitespace may separate any tokens.
  bool take(char16_t c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Operands joined by aFirst or aSecond, read by aOperand: one chain, or the single operand itself.
  template <typename ReadOperand>
  ExpressionPtr parseChain(char16_t aFirst, char16_t aSecond, ReadOperand aOperand) {
    // The chain is left-associative: "10 - 3 - 2" gives 5.
    ExpressionPtr first = aOperand();
    std::vector<Chain::Step> steps;
    for (;;) {
      if (take(aFirst))
        steps.emplace_back(aFirst, aOperand());
      else if (take(aSecond))
        steps.emplace_back(aSecond, aOperand());
      else
        break;
    }
    // A single operand is returned as it is, with no Chain around it.
    if (steps.empty())
      return first;
    return std::make_shared<Chain>(std::move(first), std::move(steps));
  }
  ExpressionPtr parseSum() {
    return parseChain(u'+', u'-', [this] { return parseProduct(); });
  }
  ExpressionPtr parseProduct() {
    return parseChain(u'*', u'/', [this] { return parseUnary(); });
  }
  // Unary minus becomes 0 minus the operand and binds tighter than '*', so "-a*b" is (0-a)*b. Each
  // minus costs one level, and "--5" gives 5.
  ExpressionPtr parseUnary() {
    if (!take(u'-'))
      return parsePrimary();
    Level level(*this);
    std::vector<Chain::Step> negate;
    negate.emplace_back(u'-', parseUnary());
    return std::make_shared<Chain>(std::make_shared<Literal>(Value::Number(0)), std::move(negate));
  }
  ExpressionPtr parsePrimary() {
    skipBlanks();
    if (pos_ >= text_.size())
      fail("a expressão termina cedo demais");
    char16_t c = text_[pos_];
    if (c == u'(') {
      // Parentheses cost one level but build no node: the inner tree is returned as it is.
      Level level(*this);
      ++pos_;
      ExpressionPtr inner = parseSum();
      if (!take(u')'))
        fail("falta \")\"");
      return inner;
    }
    if (c == u'\'')
      return parseString();
    if (isDigit(c))
      return parseNumber();
    if (isNameStart(c))
      return parseName();
    // fail never returns, so no value is needed after it.
    fail("caractere inesperado");
  }
  // Pascal-style text: single quotes, a quote doubled inside.
  ExpressionPtr parseString() {
    String value;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size())
        fail("texto sem aspa de fecho");
      char16_t c = text_[pos_++];
      if (c == u'\'') {
        if (pos_ < text_.size() && text_[pos_] == u'\'') {
          value += u'\'';
          ++pos_;
          continue;
        }
        return std::make_shared<Literal>(Value::Text(std::move(value)));
      }
      value += c;
    }
  }
  // No sign and no exponent are read; a minus comes from parseUnary. A "." is taken only when a
  // digit follows, so "3." leaves the "." unread and parseAll then rejects it. The digit run
  // always parses, so value_or(0) is only a fallback.
  ExpressionPtr parseNumber() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_]))
      ++pos_;
    if (pos_ + 1 < text_.size() && text_[pos_] == u'.' && isDigit(text_[pos_ + 1])) {
      ++pos_;
      while (pos_ < text_.size() && isDigit(text_[pos_]))
        ++pos_;
    }
    return std::make_shared<Literal>(
        Value::Number(ParseDecimal(StringToUtf8(text_.substr(start, pos_ - start))).value_or(0)));
  }
  String name() {
    skipBlanks();
    std::size_t start = pos_;
    if (pos_ >= text_.size() || !isNameStart(text_[pos_]))
      fail("falta um nome");
    while (pos_ < text_.size() && isNameChar(text_[pos_]))
      ++pos_;
    return String(text_.substr(start, pos_ - start));
  }
  ExpressionPtr parseName() {
    String first = name();
    // Each argument is a full sum, and arguments are separated by commas. "F()" has no arguments,
    // while a trailing comma fails at the missing operand.
    if (take(u'(')) {
      Level level(*this);
      std::vector<ExpressionPtr> args;
      if (!take(u')')) {
        do
          args.push_back(parseSum());
        while (take(u','));
        if (!take(u')'))
          fail("falta \")\"");
      }
      return std::make_shared<Call>(std::move(first), std::move(args));
    }
    // "Pipeline.Field". Blanks may surround the dot, because take and name both skip them.
    if (take(u'.'))
      return std::make_shared<FieldRef>(std::move(first), name());
    // These four names, matched ignoring case, are the only names allowed without a dot or
    // parentheses.
    if (SameText(first, u"Page") || SameText(first, u"PageCount"))
      return std::make_shared<VariableRef>(std::move(first));
    if (SameText(first, u"True") || SameText(first, u"False"))
      return std::make_shared<Literal>(Value::Boolean(SameText(first, u"True")));
    fail("nome desconhecido; campos escrevem-se Pipeline.Campo");
  }

  StringView text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// XML numbers: optional sign, digits, optional "." and digits; nothing else.
std::optional<double> xmlNumber(StringView aText) {
  // A lone sign or a lone "." fails because digits stays 0, while ".5" and "1." pass. A leading
  // '+' is removed because from_chars rejects it; "+1.50" gives 1.5.
  String text = Trim(aText);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    ++i;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i)
    ++digits;
  if (i < text.size() && text[i] == u'.')
    for (++i; i < text.size() && isDigit(text[i]); ++i)
      ++digits;
  if (digits == 0 || i != text.size())
    return std::nullopt;
  return ParseDecimal(StringToUtf8(text[0] == u'+' ? text.substr(1) : text));
}

// Reads exactly aCount digits at a fixed position. It returns -1 when the text is too short or
// holds a non-digit.
int digitsAt(StringView aText, std::size_t aPos, std::size_t aCount) {
  int value = 0;
  for (std::size_t i = aPos; i < aPos + aCount; ++i) {
    if (i >= aText.size() || !isDigit(aText[i]))
      return -1;
    value = value * 10 + (aText[i] - u'0');
  }
  return value;
}

// XML dates: yyyy-mm-dd, optionally followed by Thh:mm[:ss]; a time-zone suffix is not applied (the
// document's own local time is what a printed form shows).
std::optional<double> xmlDate(StringView aText) {
  String text = Trim(aText);
  // A date alone must be exactly 10 characters. With a time, 'T' must sit at index 10 and ':' at
  // 13. Seconds are read only when ':' sits at 16, otherwise they are 0, and nothing after them is
  // checked.
  if (text.size() < 10 || text[4] != u'-' || text[7] != u'-')
    return std::nullopt;
  DateTimeParts parts;
  parts.Year = digitsAt(text, 0, 4);
  parts.Month = digitsAt(text, 5, 2);
  parts.Day = digitsAt(text, 8, 2);
  if (parts.Year < 0 || parts.Month < 0 || parts.Day < 0 || !IsValidDate(parts.Year, parts.Month, parts.Day))
    return std::nullopt;
  if (text.size() >= 16 && text[10] == u'T' && text[13] == u':') {
    parts.Hour = digitsAt(text, 11, 2);
    parts.Minute = digitsAt(text, 14, 2);
    parts.Second = text.size() >= 19 && text[16] == u':' ? digitsAt(text, 17, 2) : 0;
    if (parts.Hour < 0 || parts.Hour > 23 || parts.Minute < 0 || parts.Minute > 59 || parts.Second < 0 ||
        parts.Second > 59)
      return std::nullopt;
  } else if (text.size() != 10) {
    return std::nullopt;
  }
  return EncodeDateTime(parts);
}

// The layout of one format section: the text around the placeholders, the digit counts and whether
// grouping is on.
struct NumberSection {
  String prefix, suffix;
  int minInteger = 0, minDecimals = 0, maxDecimals = 0;
  bool thousands = false;
};

// "#,##0.00 kg" gives suffix " kg", grouping on, minInteger 1 and 2 decimals (both minimum and
// maximum). "0.0#" gives minDecimals 1 and maxDecimals 2. A '#' before the point and a ',' after
// it add nothing.
NumberSection readSection(StringView aSection) {
  NumberSection section;
  std::size_t first = aSection.find_first_of(u"#0.,");
  std::size_t last = aSection.find_last_of(u"#0.,");
  if (first == StringView::npos)
    return {String(aSection), {}, 0, 0, 0, false};
  section.prefix = String(aSection.substr(0, first));
  section.suffix = String(aSection.substr(last + 1));
  bool afterPoint = false;
  for (char16_t c : aSection.substr(first, last - first + 1)) {
    if (c == u'.')
      afterPoint = true;
    else if (c == u',' && !afterPoint)
      section.thousands = true;
    else if (c == u'0')
      afterPoint ? (++section.minDecimals, ++section.maxDecimals) : ++section.minInteger;
    else if (c == u'#' && afterPoint)
      ++section.maxDecimals;
  }
  return section;
}

String formatNumber(double aNumber, StringView aFormat) {
  if (!std::isfinite(aNumber))  // what a function may return: no digits to lay out
    return FloatToStr(aNumber);
  // Sections are split at ';' and stand for positive, negative and zero. A format without ';' has
  // a single section.
  std::vector<StringView> sections;
  for (std::size_t start = 0;;) {
    std::size_t end = aFormat.find(u';', start);
    sections.push_back(aFormat.substr(start, end == StringView::npos ? StringView::npos : end - start));
    if (end == StringView::npos)
      break;
    start = end + 1;
  }
  StringView chosen = sections[0];
  bool negative = aNumber < 0;
  // The negative section prints the magnitude, so any sign comes from its own text: with
  // "0.00;(0.00)", -3.5 prints "(3.50)".
  if (negative && sections.size() > 1) {
    chosen = sections[1];
    negative = false;  // the section writes its own sign, if any
    aNumber = -aNumber;
  } else if (aNumber == 0 && sections.size() > 2) {
    chosen = sections[2];
  }
  NumberSection section = readSection(chosen);
  double magnitude = std::fabs(aNumber);
  // Halves round away from zero, as printed amounts do (printf would round them to even).
  char buffer[64];
  // The value is scaled to an integer and rounded: 1.25 with one decimal becomes 12.5, then 13,
  // then "1.3".
  std::snprintf(buffer, sizeof buffer, "%.0f", std::round(magnitude * std::pow(10.0, section.maxDecimals)));
  std::string digits = buffer;
  const std::size_t places = static_cast<std::size_t>(section.maxDecimals);
  // Padding guarantees at least one integer digit: 0.05 with 2 places gives "5", which becomes
  // "005", so the integer part is "0" and the decimals are "05".
  if (digits.size() < places + 1)
    digits.insert(0, places + 1 - digits.size(), '0');
  std::string integer = digits.substr(0, digits.size() - places);
  std::string decimals = digits.substr(digits.size() - places);
  // Trailing zeros are trimmed down to minDecimals; only the optional '#' places lose them.
  while (static_cast<int>(decimals.size()) > section.minDecimals && !decimals.empty() && decimals.back() == '0')
    decimals.pop_back();
  // With no '0' before the point a lone zero disappears, so "#.##" prints 0.5 as the decimal
  // separator followed by 5.
  if (integer == "0" && section.minInteger == 0)
    integer.clear();
  // The integer part is padded up to minInteger: "000" prints 7 as "007".
  while (static_cast<int>(integer.size()) < section.minInteger)
    integer.insert(integer.begin(), '0');
  // The separators come from FormatSettings, not from the '.' and ',' written in the format.
  TFormatSettings settings = FormatSettings();
  String out;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    // A separator goes before each group of three counted from the right: "1234567" is grouped as
    // 1 234 567.
    if (section.thousands && i > 0 && (integer.size() - i) % 3 == 0)
      out += settings.ThousandSeparator;
    out += static_cast<char16_t>(integer[i]);
  }
  if (!decimals.empty()) {
    out += settings.DecimalSeparator;
    for (char d : decimals)
      out += static_cast<char16_t>(d);
  }
  // No "-0,00": a value that rounds to zero prints without a sign.
  bool allZero = out.find_first_of(u"123456789") == String::npos;
  return section.prefix + (negative && !allZero ? u"-" : u"") + out + section.suffix;
}

} // namespace

// The whole text must be consumed, otherwise a ReportError is thrown.
ExpressionPtr Expression::parse(StringView aText) { return Parser(aText).parseAll(); }

std::optional<double> ParseDecimal(std::string_view aText) {
  double value = 0;
  const char* end = aText.data() + aText.size();
  // from_chars reads the C notation in every locale, where strtod would take the process's decimal comma.
  auto [stop, error] = std::from_chars(aText.data(), end, value, std::chars_format::general);
  if (aText.empty() || error != std::errc() || stop != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

String ValueToText(const Value& aValue) {
  switch (aValue.kind) {
  case Value::Kind::Text: return aValue.text;
  case Value::Kind::Number: return FloatToStr(aValue.number);
  // Booleans print as True and False, the same words the parser reads as literals.
  case Value::Kind::Boolean: return aValue.number != 0 ? u"True" : u"False";
  case Value::Kind::DateTime: return DateTimeToStr(aValue.number);
  }
  return {};
}

String FormatValue(const Value& aValue, StringView aNumberFormat, StringView aDateFormat) {
  // The number format applies to numbers and to text that is a strict XML number. Any other value
  // falls through to the date format, which applies to date-times and XML date text. Booleans
  // always print as plain text.
  if (!aNumberFormat.empty()) {
    if (aValue.kind == Value::Kind::Number)
      return formatNumber(aValue.number, aNumberFormat);
    if (aValue.kind == Value::Kind::Text)
      if (std::optional<double> number = xmlNumber(aValue.text))
        return formatNumber(*number, aNumberFormat);
  }
  if (!aDateFormat.empty()) {
    if (aValue.kind == Value::Kind::DateTime)
      return FormatDateTime(aDateFormat, aValue.number);
    if (aValue.kind == Value::Kind::Text)
      if (std::optional<double> date = xmlDate(aValue.text))
        return FormatDateTime(aDateFormat, *date);
  }
  return ValueToText(aValue);
}

} // namespace nvs::platform::report
