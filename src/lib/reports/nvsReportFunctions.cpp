// The ten report functions, their registry, the debug sink and the QR drawing over libqrencode. Numbers are
// read and written with separators passed explicitly: no function touches the process's format settings.
#include "lib/reports/nvsReportFunctions.h"

#include "base/nvsFloatFormat.h"
#include "lib/core/nvsCodecs.h"

#include <qrencode.h>
#include <syslog.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace nvs {

namespace {

// --- Arguments and results ------------------------------------------------------------------------------

const ReportValue& argument(const std::vector<ReportValue>& aParams, std::size_t aIndex) {
  // Fails instead of reading past the end, so a template that passes too few arguments gets
  // EConvertError naming the missing position, for example index 1 for StringReplace called with
  // only S.
  if (aIndex >= aParams.size())
    throw EConvertError(Format(u"Argumento %d ausente", {static_cast<int64_t>(aIndex)}));
  return aParams[aIndex];
}

// The argument must hold text; any other kind fails inside ReportValue::get with EConvertError.
const String& textArgument(const std::vector<ReportValue>& aParams, std::size_t aIndex) {
  return argument(aParams, aIndex).text();
}

// Results go after the last argument, so a list that arrives without a result slot grows.
// FileExists with one argument becomes two long and writes at 1, and StringReplace writes at 3.
// Any filler slots hold empty values.
void setResult(std::vector<ReportValue>& aParams, std::size_t aPosition, ReportValue aResult) {
  if (aParams.size() <= aPosition)
    aParams.resize(aPosition + 1);
  aParams[aPosition] = std::move(aResult);
}

// --- Numbers --------------------------------------------------------------------------------------------

constexpr StringView kAmountMask = u"###,##0.00";
// Two values whose difference is at most this count as equal in compareValues.
constexpr double kCompareTolerance = 1e-7;

// The Brazilian convention the amount functions read and write, whatever the process's settings are.
TFormatSettings brazilianNumbers() {
  TFormatSettings settings;
  settings.DecimalSeparator = u',';
  settings.ThousandSeparator = u'.';
  return settings;
}

// Only the first "." goes: it is taken for a thousands dot, so "1.234.567,89" does not read.
String withoutFirstDot(StringView aText) {
  String text(aText);
  if (const std::size_t dot = text.find(u'.'); dot != String::npos)
    text.erase(dot, 1);
  return text;
}

// Unreadable text counts as 0, so an empty or malformed amount adds nothing to a sum instead of
// failing.
double readOrZero(StringView aText, const TFormatSettings& aSettings) {
  double value = 0;
  return TryTextToFloat(aText, value, aSettings) ? value : 0;
}

// Example: "1234,5" reads as 1234.5 and comes out "1.234,50"; "1.234,5" loses its dot first and
// gives the same; "abc" gives "0,00".
String formatAmount(StringView aText) {
  const TFormatSettings brazilian = brazilianNumbers();
  return FormatFloat(kAmountMask, readOrZero(withoutFirstDot(aText), brazilian), brazilian);
}

// Each ";"-separated piece is read like formatAmount's input, and unreadable pieces add 0.
// Example: "1.000,50;2,25" sums 1000.5 and 2.25 to "1.002,75". An empty text is one empty piece
// and gives "0,00", and a trailing ";" adds one more 0.
String sumAmounts(StringView aValues) {
  const TFormatSettings brazilian = brazilianNumbers();
  double sum = 0;
  std::size_t from = 0;
  for (;;) {
    // The last piece has no separator after it: npos takes it to the end, and the break below ends
    // the loop after it is read.
    const std::size_t at = aValues.find(u';', from);
    sum += readOrZero(withoutFirstDot(aValues.substr(from, at == StringView::npos ? StringView::npos : at - from)),
                      brazilian);
    if (at == StringView::npos)
      break;
    from = at + 1;
  }
  return FormatFloat(kAmountMask, sum, brazilian);
}

int64_t compareValues(StringView aLeft, StringView aRight) {
  // Unlike the amount functions, both sides are read with the process's current separators, and
  // unreadable text counts as 0. The result is 0 within kCompareTolerance, -1 when left is smaller
  // and 1 otherwise; for example "abc" against "0" gives 0.
  const TFormatSettings current = FormatSettings();
  const double left = readOrZero(aLeft, current);
  const double right = readOrZero(aRight, current);
  if (std::fabs(left - right) <= kCompareTolerance)
    return 0;
  return left < right ? -1 : 1;
}

Currency xmlCurrencyToCurrency(StringView aText) {
  // Blank text gives a zero Currency instead of a conversion failure.
  if (Trim(aText).empty())
    return Currency{};
  String text(aText);
  // The first dot becomes a comma before reading with the process's current settings, so "12.50"
  // turns into "12,50".
  if (const std::size_t dot = text.find(u'.'); dot != String::npos)
    text[dot] = u',';
  return StrToCurr(text, FormatSettings());
}

// Every occurrence, found without regard to case (Latin letters with their accents included).
String replaceIgnoringCase(StringView aText, StringView aOld, StringView aNew) {
  // An empty pattern would match at every position without advancing, so the text comes back
  // unchanged.
  if (aOld.empty())
    return String(aText);
  // Matches are found in uppercased copies, but the pieces copied out come from aText at those
  // positions, so text outside the matches keeps its case. Example: "Abc and ABC" with "abc"
  // replaced by "x" gives "x and x". The search resumes after each match, so matches never
  // overlap.
  const String haystack = AnsiUpperCase(aText);
  const String needle = AnsiUpperCase(aOld);
  String out;
  std::size_t from = 0;
  for (std::size_t at; (at = haystack.find(needle, from)) != String::npos; from = at + needle.size()) {
    out.append(aText.substr(from, at - from));
    out.append(aNew);
  }
  out.append(aText.substr(from));
  return out;
}

bool isExistingFile(StringView aFileName) {
  // The error_code overload reports failure through error instead of throwing, so an unreadable
  // path answers false; a directory also answers false.
  std::error_code error;
  return !aFileName.empty() && std::filesystem::is_regular_file(StringToUtf8(aFileName), error);
}

// --- The functions --------------------------------------------------------------------------------------

class TnvsFileExistsFunction final : public ReportFunction {
public:
  String signature() const override { return u"function FileExists(aFileName: string): boolean;"; }
  bool hasParams() const override { return true; }
  void execute(std::vector<ReportValue>& aParams) const override {
    setResult(aParams, 1, ReportValue::FromBoolean(isExistingFile(textArgument(aParams, 0))));
  }
};

class TnvsXMLTimeToDateTimeFunction final : public ReportFunction {
public:
  String signature() const override {
    return u"function XMLTimeToDateTime(aXMLDateTime: string): TDateTime;";
  }
  bool hasParams() const override { return true; }
  void execute(std::vector<ReportValue>& aParams) const override {
    setResult(aParams, 1, ReportValue::FromDateTime(ParseXsdDateTime(textArgument(aParams, 0))));
  }
};

class TnvsDateTimeToXMLTimeFunction final : public ReportFunction {
public:
  String signature() const override { return u"function DateTimeToXMLTime(aDateTime: TDateTime): string;"; }
  bool hasParams() const override { return true; }
  void execute(std::vector<ReportValue>& aParams) const override {
    // No time zone is written; the colons are the regional time separator.
    setResult(aParams, 1,
              ReportValue::FromText(FormatDateTime(u"YYYY-MM-DD\"T\"hh:mm:ss.zzz", argument(aParams, 0).dateTime())));
  }
};

class TnvsXmlCurrencyToCurrencyFunction final : public ReportFunction {
public:
  String signature() const override {
    return u"function XmlCurrencyToCurrency(aXmlCurrency: string): Currency;";
  }
  bool hasParams() const override { return true; }
  void execute(std::vector<ReportValue>& aParams) const override {
    setResult(aParams, 1, ReportValue::FromCurrency(xmlCurrencyToCurrency(textArgument(aParams, 0))));
  }
};

class TnvsStringReplaceFunction final : public ReportFunction {
public:
  String signature() const override {
    return u"function StringReplace(const S, OldPattern, NewPattern: string): string;";
  }
  bool hasParams() const override { return true; }
  void execute(std::vector<ReportValue>& aParams) const override {
    setResult(aParams, 3,
              ReportValue::FromText(replaceIgnoringCase(textArgument(aParams, 0), textArgument(aParams, 1),
                                                        textArgument(aParams, 2))));
  }
};

class TnvsOutputDebugStringFunction final : public ReportFunction {
public:
  String signature() const override { return u"procedure OutputDebugString(const S: string);"; }
  // Procedures declare hasParams false and write no result; execute still reads argument 0.
  bool hasParams() const override { return false; }
  void execute(std::vector<ReportValue>& aParams) const override { OutputDebugString(textArgument(aParams, 0)); }
};

class TnvsGerarQRCodeFunction final : public ReportFunction {
public:
  String signature() const override { return u"procedure GerarQRCode(aImage: TppImage; const aInfo: string);"; }
  bool hasParams() const override { return false; }
  void execute(std::vector<ReportValue>& aParams) const override {
    // image() gives null for an empty argument and fails with EConvertError for any other
    // non-image kind.
    platform::shell::Bitmap* image = argument(aParams, 0).image();
    const String& info = textArgument(aParams, 1);
    // A null image or empty info leaves the picture untouched without calling DrawQRCode.
    if (image && !info.empty())
      DrawQRCode(image, info);
  }
};

class TnvsFormataString final : public ReportFunction {
public:
  String signature() const override { return u"function FormataString(aValue: string): string;"; }
  bool hasParams() const override { return true; }
  void execute(std::vector<ReportValue>& aParams) const override {
    setResult(aParams, 1, ReportValue::FromText(formatAmount(textArgument(aParams, 0))));
  }
};

class TnvsSomarValores final : public ReportFunction {
public:
  String signature() const override { return u"function SomarValores(aValores: string): string;"; }
  bool hasParams() const override { return true; }
  void execute(std::vector<ReportValue>& aParams) const override {
    setResult(aParams, 1, ReportValue::FromText(sumAmounts(textArgument(aParams, 0))));
  }
};

class TnvsComparaValor final : public ReportFunction {
public:
  String signature() const override {
    return u"function CompareValue(const aValue1, aValue2: string): integer;";
  }
  bool hasParams() const override { return true; }
  void execute(std::vector<ReportValue>& aParams) const override {
    // The result goes at 2, after the two compared texts.
    setResult(aParams, 2,
              ReportValue::FromInteger(compareValues(textArgument(aParams, 0), textArgument(aParams, 1))));
  }
};

template <class T> ReportFunctionRegistry::Factory factoryOf() {
  // Each create call runs this lambda and gets a fresh instance; the registry stores only the
  // factory.
  return [] { return std::make_unique<T>(); };
}

// --- Debug output ---------------------------------------------------------------------------------------

struct DebugSinkSlot {
  // Guards sink, which SetDebugSink may replace while OutputDebugString reads it from another
  // thread.
  std::mutex lock;
  DebugSink sink;
};

DebugSinkSlot& debugSinkSlot() {
  // A function-local static is built on first use, so calls made during another unit's static
  // initialisation still find it.
  static DebugSinkSlot slot;
  return slot;
}

void writeToSystemLog(StringView aText) {
  // The text goes in as a "%s" argument and never as the format, so a "%" in it is printed as it
  // stands.
  syslog(LOG_USER | LOG_DEBUG, "%s", StringToUtf8(aText).c_str());
}

// --- QR codes -------------------------------------------------------------------------------------------

struct QRcodeFree {
  // Deleter that lets unique_ptr release the library's symbol with QRcode_free on every path,
  // throws included.
  void operator()(QRcode* aCode) const { QRcode_free(aCode); }
};
using QRcodePtr = std::unique_ptr<QRcode, QRcodeFree>;

// Four modules of white on each side of the symbol.
constexpr uint32_t kQuietZoneModules = 4;

QRcodePtr encodeQRCode(StringView aText) {
  const Bytes utf8 = StringToUtf8(aText);
  // 8-bit data keeps every byte, NUL included; version 0 asks for the smallest symbol that holds the text.
  errno = 0;
  QRcodePtr code(QRcode_encodeData(static_cast<int>(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.data()),
                                   /*version=*/0, QR_ECLEVEL_M));
  if (code)
    return code;
  // The library reports input too large for any version with ERANGE. errno was cleared before the
  // call, so this value comes from it; any other value gives its system message.
  if (errno == ERANGE)
    throw EnvsPrintRBException(u"Não foi possível gerar o QR Code: texto muito longo");
  throw EnvsPrintRBException(u"Não foi possível gerar o QR Code: " + Utf8ToString(std::strerror(errno)));
}

void paintSymbol(const QRcode& aCode, platform::shell::Bitmap& aImage) {
  // The symbol's width in modules, for example 21 for version 1.
  const auto modules = static_cast<uint32_t>(aCode.width);
  // For version 1 this gives 21 + 2*4 = 29, so the bitmap is 29 by 29 pixels and 29*29*4 = 3364
  // bytes.
  const uint32_t side = modules + 2 * kQuietZoneModules;
  aImage.width = side;
  aImage.height = side;
  // Every byte starts at 0xFF, so the quiet zone and light modules are white. Dark modules below
  // clear the first three bytes of their pixel and leave the fourth at 0xFF.
  aImage.pixels.assign(std::size_t{side} * side * 4, 0xFF);
  for (uint32_t y = 0; y < modules; ++y) {
    for (uint32_t x = 0; x < modules; ++x) {
      // Bit 0 of each module byte is its colour: 1 dark.
      if ((aCode.data[std::size_t{y} * modules + x] & 1) == 0)
        continue;
      // Module (x, y) lands at pixel (x+4, y+4): row y+4 of side pixels, 4 bytes each.
      uint8_t* pixel = &aImage.pixels[(std::size_t{y + kQuietZoneModules} * side + x + kQuietZoneModules) * 4];
      pixel[0] = pixel[1] = pixel[2] = 0;
    }
  }
}

} // namespace

platform::shell::Bitmap* ReportValue::image() const {
  // An empty value means no image; any other non-image kind fails in get with EConvertError.
  if (kind() == Kind::Empty)
    return nullptr;
  return get<platform::shell::Bitmap*>();
}

ReportFunctionRegistry& ReportFunctionRegistry::Instance() {
  // One instance for the process, built on the first call.
  static ReportFunctionRegistry registry;
  return registry;
}

void ReportFunctionRegistry::registerFunction(String aName, Factory aFactory) {
  std::lock_guard guard(lock_);
  // A linear, case-insensitive search: registering "fileexists" again replaces FileExists's
  // factory, keeping its place in names() and its first spelling.
  for (auto& [name, factory] : functions_) {
    if (SameText(name, aName)) {
      factory = std::move(aFactory);
      return;
    }
  }
  // New names go last, which gives names() its registration order.
  functions_.emplace_back(std::move(aName), std::move(aFactory));
}

std::unique_ptr<ReportFunction> ReportFunctionRegistry::create(StringView aName) const {
  // The factory runs while the lock is held, so it must not call back into this registry.
  std::lock_guard guard(lock_);
  for (const auto& [name, factory] : functions_) {
    if (SameText(name, aName))
      return factory();
  }
  // An unknown name gives null, not an exception, and the caller decides what to do.
  return nullptr;
}

std::vector<String> ReportFunctionRegistry::names() const {
  std::lock_guard guard(lock_);
  std::vector<String> names;
  // Returns a copy, so callers can walk it without holding the lock.
  for (const auto& entry : functions_)
    names.push_back(entry.first);
  return names;
}

void RegisterReportFunctions(ReportFunctionRegistry& aRegistry) {
  // Calling this again replaces each factory in place, so no name is listed twice.
  aRegistry.registerFunction(u"FileExists", factoryOf<TnvsFileExistsFunction>());
  aRegistry.registerFunction(u"XMLTimeToDateTime", factoryOf<TnvsXMLTimeToDateTimeFunction>());
  aRegistry.registerFunction(u"DateTimeToXMLTime", factoryOf<TnvsDateTimeToXMLTimeFunction>());
  aRegistry.registerFunction(u"XmlCurrencyToCurrency", factoryOf<TnvsXmlCurrencyToCurrencyFunction>());
  aRegistry.registerFunction(u"StringReplace", factoryOf<TnvsStringReplaceFunction>());
  aRegistry.registerFunction(u"OutputDebugString", factoryOf<TnvsOutputDebugStringFunction>());
  aRegistry.registerFunction(u"GerarQRCode", factoryOf<TnvsGerarQRCodeFunction>());
  aRegistry.registerFunction(u"FormataString", factoryOf<TnvsFormataString>());
  aRegistry.registerFunction(u"SomarValores", factoryOf<TnvsSomarValores>());
  aRegistry.registerFunction(u"CompareValue", factoryOf<TnvsComparaValor>());
}

void SetDebugSink(DebugSink aSink) {
  std::lock_guard guard(debugSinkSlot().lock);
  // An empty sink sends OutputDebugString back to the system log.
  debugSinkSlot().sink = std::move(aSink);
}

void OutputDebugString(StringView aText) {
  // The sink is copied under the lock and called outside it. A sink that calls SetDebugSink
  // therefore does not deadlock, and a replacement made meanwhile does not destroy the sink during
  // the call.
  DebugSink sink;
  {
    std::lock_guard guard(debugSinkSlot().lock);
    sink = debugSinkSlot().sink;
  }
  if (sink)
    sink(aText);
  else
    writeToSystemLog(aText);
}

void DrawQRCode(platform::shell::Bitmap* aImage, StringView aText) {
  // Empty text returns before encoding, so nothing is drawn and nothing fails.
  if (aText.empty())
    return;
  // Encoding comes before any write to aImage. A failure throws with the image untouched, and a
  // null image still gets the too-long check.
  const QRcodePtr code = encodeQRCode(aText);
  if (aImage)
    paintSymbol(*code, *aImage);
}

} // namespace nvs
