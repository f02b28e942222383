// Quoting outside values in the report layer's messages.
#include "platform/report/ReportError.h"

#include <cstdio>

namespace nvs::platform::report {
namespace {

// Characters that print nothing or move the text around them: controls, line and paragraph separators,
// direction marks and overrides, the byte-order mark, and halves of a surrogate pair standing alone.
bool needsEscape(char32_t c) {
  // Covers the C0 controls, DEL and the C1 controls, the direction marks, the line and paragraph
  // separators, the embeddings and overrides, the isolates, the byte-order mark, and any surrogate
  // that is not part of a pair.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
         (c >= 0xD800 && c <= 0xDFFF);
}

void appendEscaped(std::string& aOut, char32_t c) {
  switch (c) {
  // Common characters get their readable two-character escapes before the generic hex form is
  // tried.
  case U'"': aOut += "\\\""; return;
  case U'\\': aOut += "\\\\"; return;
  case U'\n': aOut += "\\n"; return;
  case U'\r': aOut += "\\r"; return;
  case U'\t': aOut += "\\t"; return;
  default: break;
  }
  if (needsEscape(c)) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, c < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
    aOut += buffer;
    return;
  }
  // Hand-written UTF-8 encoding in one to four bytes: U+00E9 becomes 0xC3 0xA9.
  if (c < 0x80) {
    aOut += static_cast<char>(c);
  } else if (c < 0x800) {
    aOut += static_cast<char>(0xC0 | (c >> 6));
    aOut += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    aOut += static_cast<char>(0xE0 | (c >> 12));
    aOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (c >> 18));
    aOut += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace

std::string QuoteValue(StringView aValue, std::size_t aMax) {
  std::string out = "\"";
  std::size_t count = 0;
  std::size_t i = 0;
  // count counts characters, and a surrogate pair counts once, so aMax limits characters rather
  // than UTF-16 units.
  for (; i < aValue.size() && count < aMax; ++count) {
    char32_t c = aValue[i++];
    // A high surrogate followed by a low one combines into one code point: D83D DE00 gives
    // 0x1F600. A lone surrogate stays as it is and is escaped.
    if (c >= 0xD800 && c <= 0xDBFF && i < aValue.size() && aValue[i] >= 0xDC00 && aValue[i] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (aValue[i++] - 0xDC00);
    appendEscaped(out, c);
  }
  out += '"';
  // The "..." appears only when characters were left unread.
  if (i < aValue.size())
    out += "...";
  return out;
}

std::string QuoteValue(std::string_view aUtf8, std::size_t aMax) {
  // Converting to UTF-16 first lets both overloads share the same limit and escapes.
  return QuoteValue(StringView(Utf8ToString(aUtf8)), aMax);
}

} // namespace nvs::platform::report
