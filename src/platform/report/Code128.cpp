// The symbol table and the check character of Code 128.
#include "platform/report/Code128.h"

#include "platform/report/ReportError.h"

#include <algorithm>

namespace nvs::platform::report {
namespace {

// Bar and space widths of symbol values 0..105 (bar first); the stop pattern is kStop.
constexpr const char* kPatterns[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232"};
// Seven widths where each symbol value has six, so the stop pattern ends on a bar; it is appended
// after the check character and nothing follows it.
constexpr const char* kStop = "2331112";
constexpr int kStartB = 104;
constexpr int kStartC = 105;
constexpr int kCodeC = 99;

// Widths alternate bar, space, bar, … starting dark, and each digit adds that many modules:
// "212222" gives 2 dark, 1 light, 2 dark, 2 light, 2 dark, 2 light, 11 modules in all.
void append(std::vector<bool>& aModules, const char* aWidths) {
  bool dark = true;
  for (const char* w = aWidths; *w; ++w, dark = !dark)
    aModules.insert(aModules.end(), static_cast<std::size_t>(*w - '0'), dark);
}

} // namespace

std::vector<bool> EncodeCode128(StringView aText) {
  if (aText.empty())
    throw ReportError(ReportErrorKind::Barcode, "Código de barras sem texto");
  // Limiting the units to 32..126 keeps every code set B value, c - 32, inside 0..94 and so inside
  // kPatterns.
  for (char16_t c : aText)
    if (c < 32 || c > 126)
      throw ReportError(ReportErrorKind::Barcode,
                        "Caractere que o código de barras Code 128 não representa: " + QuoteValue(aText));
  std::vector<int> values;
  bool digitsOnly = std::all_of(aText.begin(), aText.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  // A single digit cannot make a code set C pair, so it goes through code set B like any other
  // text.
  if (digitsOnly && aText.size() >= 2) {
    std::size_t pos = 0;
    // With an odd count the first digit goes alone in code set B and the rest in pairs: "12345"
    // gives {104, 17, 99, 23, 45}.
    if (aText.size() % 2 == 1) {
      values = {kStartB, aText[0] - 32, kCodeC};
      pos = 1;
    } else {
      values = {kStartC};
    }
    for (; pos < aText.size(); pos += 2)
      values.push_back((aText[pos] - u'0') * 10 + (aText[pos + 1] - u'0'));
  } else {
    values = {kStartB};
    for (char16_t c : aText)
      values.push_back(c - 32);
  }
  // The start value counts once and each later value is weighted by its position: "12" gives {105,
  // 12}, 105 + 1 × 12 = 117, and 117 % 103 = 14.
  long checksum = values[0];
  for (std::size_t i = 1; i < values.size(); ++i)
    checksum += static_cast<long>(i) * values[i];
  // The remainder is 0..102, so the check value always indexes kPatterns.
  values.push_back(static_cast<int>(checksum % 103));
  std::vector<bool> modules;
  for (int v : values)
    append(modules, kPatterns[v]);
  append(modules, kStop);
  return modules;
}

} // namespace nvs::platform::report
