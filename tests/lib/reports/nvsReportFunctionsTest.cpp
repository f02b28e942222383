// The report functions through the registry, each against a table, with the format settings set in the
// test; the QR drawing read back by an independent decoder (zbarimg) and its error-correction level read
// from the symbol's format bits.
#include "lib/reports/nvsReportFunctions.h"

#include "lib/reports/nvsReportsUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace nvs {
namespace {

// Sets the process's format settings for one test and puts the previous ones back.
class ScopedFormatSettings {
public:
  // Copies the current settings first, so only the two separators change and every other field
  // keeps its value. With aDecimal ',' and aThousands '.', amounts are read and written as in
  // "1.234,56".
  ScopedFormatSettings(char16_t aDecimal, char16_t aThousands) : saved_(FormatSettings()) {
    TFormatSettings settings = saved_;
    settings.DecimalSeparator = aDecimal;
    settings.ThousandSeparator = aThousands;
    SetFormatSettings(settings);
  }
  // Runs when the scope ends, even after a failed EXPECT or a thrown exception, so the next test
  // starts with the settings it had before.
  ~ScopedFormatSettings() { SetFormatSettings(saved_); }

private:
  // Filled in the member initializer, before the constructor body changes anything, so it holds
  // the settings as they were on entry.
  TFormatSettings saved_;
};

// Tests call the functions through this private registry, while the first test checks the shared
// ReportFunctionRegistry::Instance() filled by InitializeReports.
ReportFunctionRegistry& registry() {
  static ReportFunctionRegistry instance;
  // The comma expression runs RegisterReportFunctions for its side effect and yields true, so the
  // function-local static registers the functions once, on the first call.
  static const bool registered = (RegisterReportFunctions(instance), true);
  (void)registered;
  return instance;
}

// Calls a function with its arguments and returns the value at the position after them.
ReportValue call(StringView aName, std::vector<ReportValue> aParams) {
  // Taken before execute because each function writes its result at the index just after its
  // arguments. For three StringReplace arguments the result is read from index 3.
  const std::size_t resultPosition = aParams.size();
  // create returns null for an unknown name, as the first test shows for "NoSuchFunction", so this
  // throws instead of dereferencing null.
  auto function = registry().create(aName);
  if (!function)
    throw std::logic_error("unknown function");
  function->execute(aParams);
  // A procedure such as OutputDebugString leaves the vector at its old size, and then an empty
  // ReportValue is returned.
  return resultPosition < aParams.size() ? aParams[resultPosition] : ReportValue();
}

String callText(StringView aName, std::vector<ReportValue> aParams) {
  return call(aName, std::move(aParams)).text();
}

ReportValue text(StringView aText) {
  return ReportValue::FromText(String(aText));
}

// Only Exception is caught, as "ClassName: Message". Any other exception type propagates and fails
// the test.
String failureOf(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const Exception& e) {
    return String(e.ClassName()) + u": " + e.Message();
  }
  return u"(no failure)";
}

TEST(ReportFunctions, RegisterInOrderWithTheirSignatures) {
  const struct {
    const char16_t* name;
    const char16_t* signature;
    bool hasParams;
  } table[] = {
      {u"FileExists", u"function FileExists(aFileName: string): boolean;", true},
      {u"XMLTimeToDateTime", u"function XMLTimeToDateTime(aXMLDateTime: string): TDateTime;", true},
      {u"DateTimeToXMLTime", u"function DateTimeToXMLTime(aDateTime: TDateTime): string;", true},
      {u"XmlCurrencyToCurrency", u"function XmlCurrencyToCurrency(aXmlCurrency: string): Currency;", true},
      {u"StringReplace", u"function StringReplace(const S, OldPattern, NewPattern: string): string;", true},
      {u"OutputDebugString", u"procedure OutputDebugString(const S: string);", false},
      {u"GerarQRCode", u"procedure GerarQRCode(aImage: TppImage; const aInfo: string);", false},
      {u"FormataString", u"function FormataString(aValue: string): string;", true},
      {u"SomarValores", u"function SomarValores(aValores: string): string;", true},
      {u"CompareValue", u"function CompareValue(const aValue1, aValue2: string): integer;", true},
  };
  // Fills the shared Instance(). The names come back in registration order, and the table must
  // match that order.
  InitializeReports();
  const std::vector<String> names = ReportFunctionRegistry::Instance().names();
  ASSERT_EQ(names.size(), std::size(table));
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(StringToUtf8(table[i].name));
    EXPECT_EQ(names[i], table[i].name);
    // The lower-cased name still finds the function, so lookup ignores case.
    const auto function = ReportFunctionRegistry::Instance().create(LowerCase(table[i].name));
    ASSERT_TRUE(function);
    EXPECT_EQ(function->signature(), table[i].signature);
    EXPECT_EQ(function->hasParams(), table[i].hasParams);
  }
  EXPECT_EQ(ReportFunctionRegistry::Instance().create(u"NoSuchFunction"), nullptr);
}

// Five values hold three arguments, so the result replaces "old result" at index 3, while "kept"
// at index 4 is left as it was.
TEST(ReportFunctions, WriteTheResultAfterTheArgumentsAndCheckThem) {
  std::vector<ReportValue> params{text(u"aXb"), text(u"x"), text(u"-"), text(u"old result"), text(u"kept")};
  registry().create(u"StringReplace")->execute(params);
  EXPECT_EQ(params[3].text(), u"a-b");
  EXPECT_EQ(params[4].text(), u"kept");

  // With a missing argument the call fails with a conversion error that gives the argument's
  // number. An integer where text is expected fails in the conversion of the value itself.
  EXPECT_EQ(failureOf([] { call(u"StringReplace", {text(u"a"), text(u"b")}); }),
            u"EConvertError: Argumento 2 ausente");
  EXPECT_EQ(failureOf([] { call(u"FormataString", {ReportValue::FromInteger(1)}); }),
            u"EConvertError: Invalid variant type conversion");
}

// In this table only the first dot is a thousands separator: "1.234.567,89" yields "0,00", and
// "10.5" loses its dot and reads as 105. Halves round away from zero ("0,125" gives "0,13"),
// "-0,001" shows no sign, and SomarValores skips the parts it cannot read ("x").
TEST(ReportFunctions, AmountsReadTheFirstDotAsThousandsAndWriteBrazilianText) {
  // The process's own settings must not matter, so they are set to the other convention.
  ScopedFormatSettings dotDecimal(u'.', u',');
  const struct {
    const char16_t* function;
    const char16_t* in;
    const char16_t* out;
  } table[] = {
      {u"FormataString", u"1.234,56", u"1.234,56"},      {u"FormataString", u"1234,5", u"1.234,50"},
      {u"FormataString", u"1.234.567,89", u"0,00"},      {u"FormataString", u"10.5", u"105,00"},
      {u"FormataString", u"", u"0,00"},                  {u"FormataString", u"abc", u"0,00"},
      {u"FormataString", u" 12 ", u"12,00"},             {u"FormataString", u"-1234567,891", u"-1.234.567,89"},
      {u"FormataString", u"-0,001", u"0,00"},            {u"FormataString", u"0,125", u"0,13"},
      {u"FormataString", u"999,999", u"1.000,00"},       {u"FormataString", u"1e3", u"1.000,00"},
      {u"SomarValores", u"1,50;2,25", u"3,75"},          {u"SomarValores", u"", u"0,00"},
      {u"SomarValores", u"1,00;x;2", u"3,00"},           {u"SomarValores", u";;", u"0,00"},
      {u"SomarValores", u"1.000,00;0,5", u"1.000,50"},   {u"SomarValores", u"10;-2,5", u"7,50"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.function) + "(" + StringToUtf8(row.in) + ")");
    EXPECT_EQ(callText(row.function, {text(row.in)}), row.out);
  }
  // The functions leave the process settings as the scope set them.
  EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
}

// The tolerance lies between 1e-8 (equal) and 2e-7 (greater). Two unreadable texts compare equal,
// and an empty text counts as larger than -3. Swapping the decimal separator flips the result for
// "1,5" against "1.5".
TEST(ReportFunctions, CompareValueUsesTheCurrentSettingsAndATolerance) {
  const struct {
    char16_t decimal;
    const char16_t* left;
    const char16_t* right;
    int64_t result;
  } table[] = {
      {u',', u"1", u"2", -1},           {u',', u"2", u"1", 1},           {u',', u"1,00000001", u"1", 0},
      {u',', u"x", u"y", 0},            {u',', u"1,5", u"1.5", 1},       {u'.', u"1,5", u"1.5", -1},
      {u'.', u"0.0000002", u"0", 1},    {u',', u"-3", u"", -1},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.left) + " vs " + StringToUtf8(row.right));
    // The thousands separator is always the other character, so the two never coincide.
    ScopedFormatSettings settings(row.decimal, row.decimal == u',' ? u'.' : u',');
    EXPECT_EQ(call(u"CompareValue", {text(row.left), text(row.right)}).integer(), row.result);
  }
}

// Currency is compared as the value times 10000: "10.50" gives 105000, "1.23456" rounds to 12346
// and "-0.00005" to -1. Blank input gives zero. Under ',' a dot is read as well, but under '.'
// "10.50" fails.
TEST(ReportFunctions, XmlCurrencyToCurrencyDependsOnTheDecimalSeparator) {
  const struct {
    char16_t decimal;
    const char16_t* in;
    bool fails;
    int64_t scaled;
  } table[] = {
      {u',', u"  ", false, 0},          {u',', u"10.50", false, 105000}, {u',', u"10,5", false, 105000},
      {u',', u"1.23456", false, 12346}, {u',', u"-0.00005", false, -1}, {u'.', u"", false, 0},
      {u'.', u"10.50", true, 0},        {u',', u"abc", true, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.in));
    ScopedFormatSettings settings(row.decimal, row.decimal == u',' ? u'.' : u',');
    if (row.fails)
      EXPECT_EQ(failureOf([&] { call(u"XmlCurrencyToCurrency", {text(row.in)}); }).rfind(u"EConvertError: '", 0), 0u);
    else
      EXPECT_EQ(call(u"XmlCurrencyToCurrency", {text(row.in)}).currency(), Currency{row.scaled});
  }
}

TEST(ReportFunctions, XmlDatesBothWays) {
  const TDateTime moment = EncodeDateTime({2024, 3, 5, 10, 20, 30, 123});
  // The clock time is kept as written and the -03:00 offset is not applied. Month 13 fails with a
  // plain Exception.
  EXPECT_EQ(call(u"XMLTimeToDateTime", {text(u"2024-03-05T10:20:30.123-03:00")}).dateTime(), moment);
  EXPECT_EQ(failureOf([] { call(u"XMLTimeToDateTime", {text(u"2024-13-45T10:20:30")}); }).rfind(u"Exception: ", 0),
            0u);

  const struct {
    TDateTime value;
    char16_t timeSeparator;
    const char16_t* text;
  } table[] = {
      {moment, u':', u"2024-03-05T10:20:30.123"},
      {moment, u'.', u"2024-03-05T10.20.30.123"},
      // Milliseconds are rounded to the nearest, here into the next day.
      {EncodeDateTime({2024, 3, 5, 23, 59, 59, 999}) + 0.6 / 86'400'000, u':', u"2024-03-06T00:00:00.000"},
      {EncodeDateTime({2024, 3, 5, 8, 0, 0, 10}) + 0.4 / 86'400'000, u':', u"2024-03-05T08:00:00.010"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.text));
    // Only TimeSeparator changes here, and the separator appears in the output between hours,
    // minutes and seconds. EXPECT_EQ does not leave the loop, so the restore below always runs.
    TFormatSettings settings = FormatSettings();
    const TFormatSettings saved = settings;
    settings.TimeSeparator = row.timeSeparator;
    SetFormatSettings(settings);
    EXPECT_EQ(callText(u"DateTimeToXMLTime", {ReportValue::FromDateTime(row.value)}), row.text);
    SetFormatSettings(saved);
  }
}

// Matching ignores case for accented letters too. An empty pattern leaves the text as it is, and
// replacements are not searched again, so "aaa" becomes six a's.
TEST(ReportFunctions, StringReplaceIgnoresCase) {
  const struct {
    const char16_t* s;
    const char16_t* oldPattern;
    const char16_t* newPattern;
    const char16_t* result;
  } table[] = {
      {u"xABCyabcz", u"abc", u"-", u"x-y-z"}, {u"ação AÇÃO", u"ação", u"ok", u"ok ok"},
      {u"abc", u"", u"x", u"abc"},            {u"aaa", u"a", u"aa", u"aaaaaa"},
      {u"", u"a", u"b", u""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.s));
    EXPECT_EQ(callText(u"StringReplace", {text(row.s), text(row.oldPattern), text(row.newPattern)}), row.result);
  }
}

// The existing file, the directory itself, a missing file and an empty name are each checked, and
// only the regular file gives true.
TEST(ReportFunctions, FileExistsOnlyForFiles) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "nota.xml", "<a/>");
  const struct {
    String name;
    bool exists;
  } table[] = {
      {dir.text() + u"nota.xml", true}, {dir.text(), false}, {dir.text() + u"falta.xml", false}, {u"", false}};
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.name));
    EXPECT_EQ(call(u"FileExists", {text(row.name)}).boolean(), row.exists);
  }
}

TEST(ReportFunctions, OutputDebugStringGoesToTheSink) {
  std::vector<String> lines;
  // The sink captures into a local vector and is reset to nullptr afterwards, so later tests never
  // write into a vector that no longer exists.
  SetDebugSink([&](StringView aText) { lines.emplace_back(aText); });
  std::vector<ReportValue> params{text(u"depuração")};
  registry().create(u"OutputDebugString")->execute(params);
  SetDebugSink(nullptr);
  EXPECT_EQ(lines, std::vector<String>{u"depuração"});
  EXPECT_EQ(params.size(), 1u);  // a procedure writes no result
}

// --- QR codes -------------------------------------------------------------------------------------------

bool isDark(const platform::shell::Bitmap& aImage, uint32_t aX, uint32_t aY) {
  // Pixels are four bytes each, row by row. A pixel counts as dark when its first byte is zero, so
  // the 0x40 fill used below counts as light.
  return aImage.pixels[(std::size_t{aY} * aImage.width + aX) * 4] == 0;
}

// The image as a binary PGM, each pixel scaled to aScale x aScale (nearest neighbour) inside a white margin.
void writePgm(const platform::shell::Bitmap& aImage, const std::filesystem::path& aPath, uint32_t aScale) {
  // For a 29-pixel image at scale 4 the margin is 32 and the side is 116 + 64 = 180.
  const uint32_t margin = 8 * aScale;
  const uint32_t side = aImage.width * aScale + 2 * margin;
  // The picture starts all white (255), and only dark source pixels are set to 0.
  std::string pixels(std::size_t{side} * side, '\xFF');
  for (uint32_t y = 0; y < aImage.height * aScale; ++y) {
    for (uint32_t x = 0; x < aImage.width * aScale; ++x) {
      if (isDark(aImage, x / aScale, y / aScale))
        pixels[std::size_t{y + margin} * side + x + margin] = '\0';
    }
  }
  // The P5 header is the width, the height and the maximum gray 255, followed by the raw bytes.
  test::WriteFileBytes(aPath, "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" + pixels);
}

// The bytes zbarimg reads in the picture (binary output: no guessing of the character set), without the
// final line break.
std::string decodeWithZbar(const std::filesystem::path& aPicture) {
  // stderr is discarded, so a failure to decode shows up as empty output that does not match the
  // expected text.
  const std::string command = "zbarimg --quiet --raw -Sbinary '" + aPicture.string() + "' 2>/dev/null";
  // pclose is the deleter, so the pipe is closed on every path. If popen fails the loop is skipped
  // and the output stays empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// The texts cover a long payload, non-ASCII characters and a single character. Each time, the 2x2
// image is replaced by the drawn symbol.
TEST(DrawQRCode, DrawsASymbolThatAnIndependentReaderDecodes) {
  test::TempDir dir;
  const String texts[] = {
      u"https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=35240112345678000190650010000000011000000019|2|2|1|"
      u"5B2E4A1C9D8F7E6A5B4C3D2E1F0A9B8C7D6E5F4A",
      u"Nota fiscal nº 123 - ação",
      u"1",
  };
  for (const String& content : texts) {
    SCOPED_TRACE(StringToUtf8(content));
    platform::shell::Bitmap image;
    image.width = image.height = 2;
    image.pixels.assign(16, 0x40);
    std::vector<ReportValue> params{ReportValue::FromImage(&image), text(content)};
    registry().create(u"GerarQRCode")->execute(params);

    ASSERT_EQ(image.width, image.height);
    ASSERT_EQ(image.pixels.size(), std::size_t{image.width} * image.height * 4);
    // Version v has 17 + 4v modules; four white modules of quiet zone on each side.
    EXPECT_EQ((image.width - 8 - 17) % 4, 0u);
    for (uint32_t i = 0; i < image.width; ++i)
      ASSERT_FALSE(isDark(image, i, 0) || isDark(image, 0, i) || isDark(image, i, 3) || isDark(image, 3, i));
    EXPECT_TRUE(isDark(image, 4, 4));  // the top-left finder pattern starts at the symbol's corner
    // The first two format bits, read beside the top-left finder, are the level masked with "10": for
    // level M (00) the first module is dark and the second light.
    EXPECT_TRUE(isDark(image, 4 + 0, 4 + 8));
    EXPECT_FALSE(isDark(image, 4 + 1, 4 + 8));

    const auto picture = dir / "qr.pgm";
    // At scale 4 each module becomes a 4x4 block, with a wide white margin that the reader can
    // use.
    writePgm(image, picture, 4);
    EXPECT_EQ(decodeWithZbar(picture), StringToUtf8(content));
  }
}

// Empty text leaves the image as it was. A missing image must not crash.
TEST(DrawQRCode, LeavesTheImageAloneWithoutTextOrOnFailure) {
  platform::shell::Bitmap image;
  image.width = image.height = 1;
  image.pixels = {1, 2, 3, 4};
  const platform::shell::Bitmap before = image;

  std::vector<ReportValue> emptyText{ReportValue::FromImage(&image), text(u"")};
  registry().create(u"GerarQRCode")->execute(emptyText);
  EXPECT_EQ(image.pixels, before.pixels);
  std::vector<ReportValue> noImage{ReportValue(), text(u"abc")};
  registry().create(u"GerarQRCode")->execute(noImage);

  // 2331 bytes is the most a level-M symbol holds in 8-bit mode.
  EXPECT_NO_THROW(DrawQRCode(nullptr, String(2331, u'x')));
  EXPECT_EQ(failureOf([&] { DrawQRCode(&image, String(2332, u'x')); }),
            u"EnvsPrintRBException: Não foi possível gerar o QR Code: texto muito longo");
  EXPECT_EQ(image.width, 1u);
  EXPECT_EQ(image.pixels, before.pixels);
}

} // namespace
} // namespace nvs
