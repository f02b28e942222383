// The functions report templates may call besides the report language's own: file test, XML dates and
// amounts, text replacement, Brazilian number formatting and sums, tolerant comparison, debug output and QR
// codes, registered by name in the process-wide function registry that the template evaluator looks up.
#pragma once

#include "base/nvsDateTime.h"
#include "base/nvsExceptions.h"
#include "base/nvsNumberText.h"
#include "platform/shell/Bitmap.h"

#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace nvs {

/// One argument or result of a report function, in the report language's types.
class ReportValue {
public:
  enum class Kind { Empty, Text, Boolean, Integer, DateTime, Currency, Image };

  ReportValue() = default;
  static ReportValue FromText(String aValue) { return ReportValue(std::move(aValue)); }
  static ReportValue FromBoolean(bool aValue) { return ReportValue(aValue); }
  static ReportValue FromInteger(int64_t aValue) { return ReportValue(aValue); }
  static ReportValue FromDateTime(TDateTime aValue) { return ReportValue(DateTimeValue{aValue}); }
  static ReportValue FromCurrency(Currency aValue) { return ReportValue(aValue); }
  /// A report image: the bitmap of its picture, not owned (null: no image).
  static ReportValue FromImage(platform::shell::Bitmap* aImage) { return ReportValue(aImage); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  /// The value in its own type; another kind fails with EConvertError "Invalid variant type conversion".
  const String& text() const { return get<String>(); }
  bool boolean() const { return get<bool>(); }
  int64_t integer() const { return get<int64_t>(); }
  TDateTime dateTime() const { return get<DateTimeValue>().value; }
  Currency currency() const { return get<Currency>(); }
  /// The image, or null for an empty value.
  platform::shell::Bitmap* image() const;

private:
  struct DateTimeValue {
    TDateTime value;
  };
  using Value = std::variant<std::monostate, String, bool, int64_t, DateTimeValue, Currency, platform::shell::Bitmap*>;

  template <class T> explicit ReportValue(T aValue) : value_(std::move(aValue)) {}
  template <class T> const T& get() const {
    if (const T* value = std::get_if<T>(&value_))
      return *value;
    throw EConvertError(u"Invalid variant type conversion");
  }

  Value value_;
};

/// A function of the report language. Instances hold no state.
class ReportFunction {
public:
  virtual ~ReportFunction() = default;
  /// The declaration shown to report writers.
  virtual String signature() const = 0;
  virtual bool hasParams() const = 0;
  /// Reads the arguments by position from 0 and, for a function, writes the result at the position after
  /// the last argument (the list grows when it has no room). A missing argument fails with EConvertError.
  virtual void execute(std::vector<ReportValue>& aParams) const = 0;
};

/// Names to function factories. Names are compared without regard to case; registering a name again
/// replaces its factory in place.
class ReportFunctionRegistry {
public:
  using Factory = std::function<std::unique_ptr<ReportFunction>()>;

  /// The registry the report language uses, for the whole process.
  static ReportFunctionRegistry& Instance();

  void registerFunction(String aName, Factory aFactory);
  /// A new instance of the named function; null when no such name is registered.
  std::unique_ptr<ReportFunction> create(StringView aName) const;
  /// The names, in registration order.
  std::vector<String> names() const;

private:
  mutable std::mutex lock_;
  std::vector<std::pair<String, Factory>> functions_;
};

/// Registers the system's ten functions, in this order: FileExists, XMLTimeToDateTime, DateTimeToXMLTime,
/// XmlCurrencyToCurrency, StringReplace, OutputDebugString, GerarQRCode, FormataString, SomarValores,
/// CompareValue.
void RegisterReportFunctions(ReportFunctionRegistry& aRegistry);

/// Where OutputDebugString writes. By default the system log (LOG_USER, LOG_DEBUG); an empty sink restores
/// that default.
using DebugSink = std::function<void(StringView)>;
void SetDebugSink(DebugSink aSink);
void OutputDebugString(StringView aText);

/// Draws the QR Code of aText (level M, 8-bit mode over UTF-8, the smallest version that holds it) into
/// aImage: the bitmap becomes the symbol's size, one pixel per module with a quiet zone of four modules,
/// black on white. An empty text changes nothing; without an image the symbol is made but drawn nowhere. A
/// text longer than any QR Code can hold fails with EnvsPrintRBException "Não foi possível gerar o QR Code:
/// texto muito longo", and the image is left as it was.
void DrawQRCode(platform::shell::Bitmap* aImage, StringView aText);

} // namespace nvs
