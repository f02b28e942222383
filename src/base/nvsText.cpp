// Text and byte conversions: UTF-8, the Windows-1252 code page, the UTF-8 test and repair, and the small
// string routines of the run-time that the modules rely on with their exact semantics.
#include "base/nvsText.h"

#include "base/nvsExceptions.h"

#include <array>
#include <limits>

namespace nvs {

namespace {

// Written once for each maximal ill-formed subpart when decoding, and once for each lone surrogate
// when encoding.
constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 bytes 80..9F. The five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D) stand for the
// C1 controls of the same value, as Windows maps them, which keeps every byte round-trippable.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The range of every byte after the lead except the second, which is checked against the lead's
// own narrower bounds.
bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length of the well-formed sequence a lead byte starts and the range its second byte must fall in.
// Returns 0 for a byte that cannot lead. ED takes any continuation second: encoded surrogates are accepted.
struct LeadRule {
  int length;
  // The second byte's bounds are inclusive. They are narrower after E0, F0 and F4, so overlong
  // forms and values above U+10FFFF fail at the second byte.
  unsigned char secondLow;
  unsigned char secondHigh;
};

// C0, C1 and F5..FF never lead, and neither does a stray continuation byte; each of them returns
// length 0.
LeadRule leadRule(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF)
    return {2, 0x80, 0xBF};
  if (b == 0xE0)
    return {3, 0xA0, 0xBF};
  if (b >= 0xE1 && b <= 0xEF)
    return {3, 0x80, 0xBF};
  if (b == 0xF0)
    return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3)
    return {4, 0x80, 0xBF};
  if (b == 0xF4)
    return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Number of bytes at aPos that form a well-formed sequence (0 when ill formed); aSubpart receives the length
// of the maximal ill-formed subpart to replace by one U+FFFD.
int wellFormedLength(BytesView aBytes, std::size_t aPos, std::size_t& aSubpart) {
  const auto lead = static_cast<unsigned char>(aBytes[aPos]);
  const LeadRule rule = leadRule(lead);
  aSubpart = 1;
  if (rule.length == 0)
    return 0;
  // Trace E2 82 41: 82 passes and aSubpart becomes 2, then 41 fails, so 0 comes back and the
  // decoder writes one U+FFFD for E2 82 and reads 41 next. E0 80 fails at once with aSubpart 1,
  // and the 80 then gets a U+FFFD of its own.
  for (int i = 1; i < rule.length; ++i) {
    // Running out of bytes is ill formed too; the bytes seen so far form the subpart, so E2 82 at
    // the very end gives one U+FFFD.
    if (aPos + i >= aBytes.size())
      return 0;
    const auto b = static_cast<unsigned char>(aBytes[aPos + i]);
    const bool ok = i == 1 ? (b >= rule.secondLow && b <= rule.secondHigh) : isContinuation(b);
    if (!ok)
      return 0;
    aSubpart = static_cast<std::size_t>(i) + 1;
  }
  return rule.length;
}

/// Writes one code point at aTo (one unit, or a surrogate pair) and moves aTo past it.
void putCodePoint(char16_t*& aTo, char32_t aCp) {
  if (aCp < 0x10000) {
    *aTo++ = static_cast<char16_t>(aCp);
    return;
  }
  // Example U+1F600: less 10000h is F600, whose top ten bits 3D give D83D and low ten bits 200
  // give DE00.
  aCp -= 0x10000;
  *aTo++ = static_cast<char16_t>(0xD800 + (aCp >> 10));
  *aTo++ = static_cast<char16_t>(0xDC00 + (aCp & 0x3FF));
}

void appendUtf8(Bytes& aOut, char32_t aCp) {
  // aCp is at most 10FFFF: a single UTF-16 unit or a code point rebuilt from a surrogate pair.
  // Example: 20AC is below 10000h and gives E2 82 AC.
  if (aCp < 0x80) {
    aOut.push_back(static_cast<char>(aCp));
  } else if (aCp < 0x800) {
    aOut.push_back(static_cast<char>(0xC0 | (aCp >> 6)));
    aOut.push_back(static_cast<char>(0x80 | (aCp & 0x3F)));
  } else if (aCp < 0x10000) {
    aOut.push_back(static_cast<char>(0xE0 | (aCp >> 12)));
    aOut.push_back(static_cast<char>(0x80 | ((aCp >> 6) & 0x3F)));
    aOut.push_back(static_cast<char>(0x80 | (aCp & 0x3F)));
  } else {
    aOut.push_back(static_cast<char>(0xF0 | (aCp >> 18)));
    aOut.push_back(static_cast<char>(0x80 | ((aCp >> 12) & 0x3F)));
    aOut.push_back(static_cast<char>(0x80 | ((aCp >> 6) & 0x3F)));
    aOut.push_back(static_cast<char>(0x80 | (aCp & 0x3F)));
  }
}

// Returns the Windows-1252 byte for c, or -1 when the code page has none. The identity ranges are
// tried first, then the table is searched linearly: U+20AC is found at index 0 and gives 80.
int ansiByte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return c;
  if (c >= 0x80 && c <= 0x9F)
    return c;
  for (std::size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == c)
      return static_cast<int>(0x80 + i);
  return -1;
}

// Any unit outside a..z passes unchanged, surrogates included, so the length and positions of a
// text are kept.
char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

char16_t latinUpper(char16_t c) {
  if (c < 0x80)
    return asciiUpper(c);
  // Latin-1 lower-case letters E0..FE lie 20h above their capitals; F7 is the division sign and
  // has none.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7))
    return static_cast<char16_t>(c - 0x20);
  // The capital of FF lies outside Latin-1, at 178.
  if (c == 0xFF)
    return 0x178;
  if (c == 0xB5)
    return 0x39C;
  // In Latin Extended-A the capital is mostly the even code of a pair: 101 gives 100.
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131)
      return u'I';
    if (c == 0x17F)
      return u'S';
    // In these two runs the capital is odd instead: 13A gives 139 and 17E gives 17D.
    const bool oddUpperRange = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpperRange)
      return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    // These four have no one-unit capital in this block and are kept.
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178)
      return c;
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  return c;
}

char16_t latinLower(char16_t c) {
  if (c < 0x80)
    return asciiLower(c);
  // D7 is the multiplication sign, not a letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return static_cast<char16_t>(c + 0x20);
  if (c == 0x178)
    return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130)
      return u'i';
    const bool oddUpperRange = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpperRange)
      return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
      return c;
    return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
  }
  return c;
}

// Maps code unit by code unit, so the result has exactly the units and positions of the input;
// StringReplace relies on this.
template <class Fn> String mapUnits(StringView aText, Fn aFn) {
  String out(aText);
  for (auto& c : out)
    c = aFn(c);
  return out;
}

// NUL and every control character below the blank count as blank.
bool isTrimmed(char16_t c) { return c <= u' '; }

// Only spaces are skipped before the number, and every unit after the sign and prefix must be a
// digit of the base.
bool parseInteger(StringView aText, int64_t aMin, int64_t aMax, uint64_t aHexMax, int64_t& aValue) {
  std::size_t i = 0;
  while (i < aText.size() && aText[i] == u' ')
    ++i;
  bool negative = false;
  if (i < aText.size() && (aText[i] == u'-' || aText[i] == u'+')) {
    negative = aText[i] == u'-';
    ++i;
  }
  bool hex = false;
  if (i < aText.size() && (aText[i] == u'$' || aText[i] == u'x' || aText[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < aText.size() && aText[i] == u'0' && (aText[i + 1] == u'x' || aText[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // The empty text, or a sign or prefix with nothing after it, fails.
  if (i >= aText.size())
    return false;
  uint64_t magnitude = 0;
  // A negative decimal may reach one past aMax: for 32 bits, "-2147483648" has limit 2147483648.
  const uint64_t limit = hex ? aHexMax : static_cast<uint64_t>(aMax) + (negative ? 1 : 0);
  for (; i < aText.size(); ++i) {
    const char16_t c = aText[i];
    unsigned digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (hex && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    const unsigned base = hex ? 16 : 10;
    // Checks magnitude * base + digit <= limit without overflowing. For "2147483648" as 32 bits,
    // the last step has magnitude 214748364 against (2147483647 - 8) / 10 = 214748363, so it
    // fails.
    if (magnitude > (limit - digit) / base)
      return false;
    magnitude = magnitude * base + digit;
  }
  if (hex) {
    // Hexadecimal texts wrap into the signed range, as the run-time reads "$FFFFFFFF" as -1.
    int64_t value;
    // For 32 bits the magnitude wraps through int32: FFFFFFFF gives -1, and "-$FFFFFFFF" then
    // gives 1.
    if (aHexMax == 0xFFFFFFFFull)
      value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    else
      value = static_cast<int64_t>(magnitude);
    aValue = negative ? -value : value;
    return true;
  }
  if (negative) {
    // The smallest value is taken directly, because its magnitude, 2^63 for 64 bits, has no
    // positive int64 to negate.
    aValue = magnitude == static_cast<uint64_t>(aMax) + 1 ? aMin : -static_cast<int64_t>(magnitude);
  } else {
    aValue = static_cast<int64_t>(magnitude);
  }
  return true;
}

[[noreturn]] void throwNotInteger(StringView aText) {
  throw EConvertError::CreateFmt(u"'%s' is not a valid integer value", {String(aText)});
}

} // namespace

String Utf8ToString(BytesView aUtf8) {
  String out;
  AppendUtf8Decoded(out, aUtf8);
  return out;
}

void AppendUtf8Decoded(String& aOut, BytesView aUtf8) {
  // Every sequence (or ill-formed subpart) of n bytes gives at most n units, so the text is written in
  // place after what aOut holds and cut to the length written.
  const std::size_t start = aOut.size();
  // Each sequence or subpart of n bytes yields at most n units, so the input size bounds the
  // output.
  aOut.resize(start + aUtf8.size());
  char16_t* const first = aOut.data() + start;
  char16_t* to = first;
  std::size_t i = 0;
  while (i < aUtf8.size()) {
    const auto b = static_cast<unsigned char>(aUtf8[i]);
    // ASCII bytes map to equal units and skip the sequence check.
    if (b < 0x80) {
      *to++ = b;
      ++i;
      continue;
    }
    std::size_t subpart = 1;
    const int length = wellFormedLength(aUtf8, i, subpart);
    if (length == 0) {
      *to++ = kReplacement;
      i += subpart;
      continue;
    }
    // Masks off the lead's marker bits: for E2 82 AC the lead keeps 2, then (2 << 6) | 2 = 82h and
    // (82h << 6) | 2Ch = 20ACh.
    char32_t cp = b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(aUtf8[i + k]) & 0x3F);
    putCodePoint(to, cp);
    i += length;
  }
  // Trims the buffer to the units actually written.
  aOut.resize(start + static_cast<std::size_t>(to - first));
}

// The pending bytes and the piece are joined into a separate buffer, because decodeComplete
// assigns pending_ from a view of its input and must not read from pending_ while reassigning it.
void Utf8PieceDecoder::append(BytesView aPiece) {
  if (!pending_.empty()) {
    pending_.append(aPiece);
    const Bytes joined = std::move(pending_);
    pending_.clear();
    decodeComplete(joined);
  } else {
    decodeComplete(aPiece);
  }
}

// Must run after the last piece, or held bytes never reach out_; an incomplete tail becomes U+FFFD
// here, as the whole-text decoding would give.
void Utf8PieceDecoder::finish() {
  AppendUtf8Decoded(out_, pending_);
  pending_.clear();
}

void Utf8PieceDecoder::decodeComplete(BytesView aBytes) {
  // A lead byte near the end whose sequence runs past it waits for the next piece. Nothing before a lead
  // byte can reach past it (a lead byte is never a continuation), so decoding up to it gives what the whole
  // text would.
  std::size_t cut = aBytes.size();
  // A sequence cut by the end has at most three bytes present, so the lead can lie at most three
  // bytes back.
  for (std::size_t back = 1; back <= 3 && back <= aBytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(aBytes[aBytes.size() - back]);
    if (isContinuation(b))
      continue;
    // The length is judged from the lead's high bits only; whether the sequence is well formed is
    // left to AppendUtf8Decoded once it is whole, or to finish.
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // Example: a piece ending E2 82 finds lead E2 two bytes back, needing 3, so both bytes wait
    // for the next piece.
    if (length > back)
      cut = aBytes.size() - back;
    break;
  }
  AppendUtf8Decoded(out_, aBytes.substr(0, cut));
  pending_.assign(aBytes.substr(cut));
}

Bytes StringToUtf8(StringView aText) {
  // Reserved for the longest outcome (a surrogate pair, counted 3 + 3, takes 4), so a long text is
  // written into one allocation and never copied to a larger one.
  std::size_t most = 0;
  for (const char16_t c : aText)
    most += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  Bytes out;
  out.reserve(most);
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char16_t c = aText[i];
    if (c < 0x80) {  // runs of ASCII, most of any XML text, are copied without the per-byte append
      std::size_t end = i + 1;
      while (end < aText.size() && aText[end] < 0x80)
        ++end;
      const std::size_t at = out.size();
      out.resize(at + (end - i));
      char* to = out.data() + at;
      for (std::size_t k = i; k < end; ++k)
        *to++ = static_cast<char>(aText[k]);
      // Set to the last ASCII unit because the loop's ++i steps past it.
      i = end - 1;
    } else if (isHighSurrogate(c) && i + 1 < aText.size() && isLowSurrogate(aText[i + 1])) {
      // Example: D83D DE00 gives 10000h + (3Dh << 10) + 200h = 1F600h, written as F0 9F 98 80.
      appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(aText[i + 1]) - 0xDC00));
      ++i;
    } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

// One unit per byte: bytes 80..9F come from the table, every other byte is its own code unit.
String AnsiToString(BytesView aBytes) {
  String out;
  out.resize(aBytes.size());
  for (std::size_t i = 0; i < aBytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(aBytes[i]);
    out[i] = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

Bytes StringToAnsi(StringView aText, bool* aLossless) {
  Bytes out;
  out.reserve(aText.size());
  bool lossless = true;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char16_t c = aText[i];
    const int b = ansiByte(c);
    if (b >= 0) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    lossless = false;
    // A missing character costs exactly one "?", so the byte count may differ from the unit count
    // only where a pair was skipped.
    out.push_back('?');
    // A surrogate pair is one character: one "?".
    if (isHighSurrogate(c) && i + 1 < aText.size() && isLowSurrogate(aText[i + 1]))
      ++i;
  }
  if (aLossless)
    *aLossless = lossless;
  return out;
}

// Empty or all-ASCII input gives false: there is nothing to repair.
bool IsValidUtf8Bytes(BytesView aBytes) {
  bool sawHigh = false;
  std::size_t i = 0;
  while (i < aBytes.size()) {
    if (static_cast<unsigned char>(aBytes[i]) < 0x80) {
      ++i;
      continue;
    }
    sawHigh = true;
    std::size_t subpart = 1;
    const int length = wellFormedLength(aBytes, i, subpart);
    if (length == 0)
      return false;
    i += length;
  }
  return sawHigh;
}

// Any character cp1252 lacks makes the text fail, because the "?" written in its place would not
// be the original byte.
bool IsUtf8Text(StringView aText) {
  bool lossless = true;
  const Bytes bytes = StringToAnsi(aText, &lossless);
  return lossless && IsValidUtf8Bytes(bytes);
}

// Example: "Ã©" (C3 A9 as units) becomes the bytes C3 A9, which are valid UTF-8, and decodes to
// "é".
String RepairUtf8(StringView aText) {
  bool lossless = true;
  const Bytes bytes = StringToAnsi(aText, &lossless);
  if (!lossless || !IsValidUtf8Bytes(bytes))
    return String(aText);
  return Utf8ToString(bytes);
}

String Trim(StringView aText) { return TrimRight(TrimLeft(aText)); }

String TrimLeft(StringView aText) {
  std::size_t i = 0;
  while (i < aText.size() && isTrimmed(aText[i]))
    ++i;
  return String(aText.substr(i));
}

String TrimRight(StringView aText) {
  std::size_t n = aText.size();
  while (n > 0 && isTrimmed(aText[n - 1]))
    --n;
  return String(aText.substr(0, n));
}

String UpperCase(StringView aText) { return mapUnits(aText, asciiUpper); }
String LowerCase(StringView aText) { return mapUnits(aText, asciiLower); }
String AnsiUpperCase(StringView aText) { return mapUnits(aText, latinUpper); }
String AnsiLowerCase(StringView aText) { return mapUnits(aText, latinLower); }

// Returns the difference of the first unequal pair after upper-casing a..z, else the length
// difference: "abc" against "ABD" gives 'C' - 'D' = -1.
int CompareText(StringView aLeft, StringView aRight) {
  const std::size_t n = std::min(aLeft.size(), aRight.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int l = asciiUpper(aLeft[i]);
    const int r = asciiUpper(aRight[i]);
    if (l != r)
      return l - r;
  }
  return static_cast<int>(aLeft.size()) - static_cast<int>(aRight.size());
}

bool SameText(StringView aLeft, StringView aRight) {
  // The length test runs first, so texts of different lengths are rejected before any unit is
  // compared.
  return aLeft.size() == aRight.size() && CompareText(aLeft, aRight) == 0;
}

// An offset of 0 or past the end finds nothing; an offset equal to the size searches the last unit
// only. Example: Pos("b", "abc") finds index 1 and returns 2.
std::size_t Pos(StringView aSub, StringView aText, std::size_t aOffset) {
  if (aSub.empty() || aOffset == 0 || aOffset > aText.size())
    return 0;
  const std::size_t at = aText.find(aSub, aOffset - 1);
  return at == StringView::npos ? 0 : at + 1;
}

bool Contains(StringView aText, StringView aSub) { return Pos(aSub, aText) > 0; }

bool ContainsText(StringView aText, StringView aSub) {
  // Both sides are upper-cased in a..z only, so other letters still compare exactly.
  return Contains(UpperCase(aText), UpperCase(aSub));
}

bool StartsText(StringView aPrefix, StringView aText) {
  return aPrefix.size() <= aText.size() && SameText(aPrefix, aText.substr(0, aPrefix.size()));
}

bool EndsText(StringView aSuffix, StringView aText) {
  // The length test also keeps aText.size() - aSuffix.size() from wrapping around.
  return aSuffix.size() <= aText.size() && SameText(aSuffix, aText.substr(aText.size() - aSuffix.size()));
}

String StringReplace(StringView aText, StringView aOld, StringView aNew, bool aIgnoreCase) {
  // An empty aOld would match at every position without advancing, so the text comes back
  // unchanged.
  if (aOld.empty())
    return String(aText);
  // Matches are found in the upper-cased copies but the text is copied from aText; this works
  // because UpperCase keeps every position.
  const String haystack = aIgnoreCase ? UpperCase(aText) : String(aText);
  const String needle = aIgnoreCase ? UpperCase(aOld) : String(aOld);
  String out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = haystack.find(needle, from);
    if (at == String::npos)
      break;
    out.append(aText.substr(from, at - from));
    out.append(aNew);
    // The search resumes after the whole match, so matches never overlap: replacing "aa" in "aaa"
    // changes only the first two.
    from = at + needle.size();
  }
  out.append(aText.substr(from));
  return out;
}

String IntToStr(int64_t aValue) {
  // std::to_string writes only ASCII, so widening each char gives the same text in UTF-16.
  const std::string narrow = std::to_string(aValue);
  return String(narrow.begin(), narrow.end());
}

String IntToHex(uint64_t aValue, int aDigits) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  String out;
  // do/while, so 0 gives "0" rather than empty text.
  do {
    out.insert(out.begin(), kDigits[aValue & 0xF]);
    aValue >>= 4;
  } while (aValue != 0);
  // Pads with zeros up to aDigits but never cuts longer values: IntToHex(255, 4) gives "00FF",
  // IntToHex(4096, 2) gives "1000".
  if (static_cast<int>(out.size()) < aDigits)
    out.insert(0, static_cast<std::size_t>(aDigits) - out.size(), u'0');
  return out;
}

bool TryStrToInt(StringView aText, int32_t& aValue) {
  int64_t value = 0;
  // Decimal stays within int32, while hexadecimal may reach FFFFFFFF and wraps to a negative
  // value.
  if (!parseInteger(aText, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    0xFFFFFFFFull, value))
    return false;
  aValue = static_cast<int32_t>(value);
  return true;
}

bool TryStrToInt64(StringView aText, int64_t& aValue) {
  return parseInteger(aText, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                      std::numeric_limits<uint64_t>::max(), aValue);
}

int32_t StrToInt(StringView aText) {
  int32_t value = 0;
  if (!TryStrToInt(aText, value))
    throwNotInteger(aText);
  return value;
}

int64_t StrToInt64(StringView aText) {
  int64_t value = 0;
  if (!TryStrToInt64(aText, value))
    throwNotInteger(aText);
  return value;
}

// Every failure, malformed text or overflow alike, yields aDefault.
int32_t StrToIntDef(StringView aText, int32_t aDefault) {
  int32_t value = 0;
  return TryStrToInt(aText, value) ? value : aDefault;
}

} // namespace nvs
