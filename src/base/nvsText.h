// Text and byte types and the conversions every module shares.
// Text is UTF-16 as the host sees it; UTF-8 and the ANSI code page appear only at the edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nvs {

/// Text, in UTF-16 code units: lengths and 1-based positions count units, as the host sees them.
using String = std::u16string;
using StringView = std::u16string_view;
/// A byte buffer; never text.
using Bytes = std::string;
using BytesView = std::string_view;

/// UTF-8 to text. Malformed input becomes one U+FFFD per maximal ill-formed subpart; an encoded surrogate
/// (ED A0..BF xx) becomes the code unit it encodes, so that the UTF-8 test and the decoder agree.
String Utf8ToString(BytesView aUtf8);
/// The same decoding appended to aOut, for a text built in one buffer the caller reserved.
void AppendUtf8Decoded(String& aOut, BytesView aUtf8);

/// UTF-8 arriving in pieces, decoded into aOut exactly as Utf8ToString decodes the whole: a sequence cut
/// at the end of a piece waits for the next one.
class Utf8PieceDecoder {
public:
  explicit Utf8PieceDecoder(String& aOut) : out_(aOut) {}
  void append(BytesView aPiece);
  /// Decodes what still waits (a sequence left incomplete at the very end, as Utf8ToString would).
  void finish();

private:
  void decodeComplete(BytesView aBytes);
  String& out_;
  Bytes pending_;
};
/// Text to UTF-8. A lone surrogate becomes U+FFFD.
Bytes StringToUtf8(StringView aText);

/// The system ANSI code page: Windows-1252. The five bytes it leaves undefined map to the C1 controls of the
/// same value and back, so bytes -> text -> bytes is the identity.
String AnsiToString(BytesView aBytes);
/// Text to Windows-1252; a character the code page lacks becomes "?". When aLossless is given it tells
/// whether every character was representable.
Bytes StringToAnsi(StringView aText, bool* aLossless = nullptr);

/// The UTF-8 test of the code-page repair: at least one byte >= 80h and every sequence well formed
/// (RFC 3629, with ED followed by any continuation byte accepted).
bool IsValidUtf8Bytes(BytesView aBytes);
/// True when the text's ANSI bytes pass IsValidUtf8Bytes: UTF-8 that was read as single-byte characters.
/// A text holding a character that cp1252 lacks is not such a text.
bool IsUtf8Text(StringView aText);
/// When IsUtf8Text, the UTF-8 decoding of the text's ANSI bytes; otherwise the text unchanged.
String RepairUtf8(StringView aText);

/// Removes characters up to and including the blank (control characters too) from both ends.
String Trim(StringView aText);
String TrimLeft(StringView aText);
String TrimRight(StringView aText);
/// Upper/lower case of the letters a..z only, as the run-time's UpperCase and LowerCase do.
String UpperCase(StringView aText);
String LowerCase(StringView aText);
/// Upper case by Unicode simple case mapping of the Latin letters (Latin-1 and Latin Extended-A).
String AnsiUpperCase(StringView aText);
String AnsiLowerCase(StringView aText);
/// Comparison ignoring the case of a..z; every other character compares by its code unit.
int CompareText(StringView aLeft, StringView aRight);
bool SameText(StringView aLeft, StringView aRight);
/// 1-based position of aSub in aText from aOffset, or 0. An empty aSub is never found.
std::size_t Pos(StringView aSub, StringView aText, std::size_t aOffset = 1);
/// aText holds aSub (an empty aSub is never held).
bool Contains(StringView aText, StringView aSub);
bool ContainsText(StringView aText, StringView aSub);  // ignoring the case of a..z
bool StartsText(StringView aPrefix, StringView aText);
bool EndsText(StringView aSuffix, StringView aText);
/// Replaces every occurrence (optionally ignoring the case of a..z).
String StringReplace(StringView aText, StringView aOld, StringView aNew, bool aIgnoreCase = false);

/// Integer texts as the run-time writes and reads them.
String IntToStr(int64_t aValue);
String IntToHex(uint64_t aValue, int aDigits);
/// Leading and trailing blanks allowed, an optional sign, decimal digits, or hexadecimal after "$", "x",
/// "X", "0x" or "0X". Fails with EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(StringView aText);
int64_t StrToInt64(StringView aText);
bool TryStrToInt(StringView aText, int32_t& aValue);
bool TryStrToInt64(StringView aText, int64_t& aValue);
int32_t StrToIntDef(StringView aText, int32_t aDefault);

/// An ASCII or UTF-8 literal as text, for the few places that build text from narrow strings.
inline String u16(std::string_view aUtf8) { return Utf8ToString(aUtf8); }

} // namespace nvs
