// Entity escaping: the reference tables and the two scans over the text.
// Both scans are linear: the next ";" is found once and reused by every "&" before it.
#include "lib/core/nvsEscUn.h"

#include "base/nvsExceptions.h"
#include "lib/core/nvsStringList.h"

#include <array>
#include <optional>

namespace nvs {

namespace {

struct NamedReference {
  StringView name; // "&" + name + ";", case-sensitive
  char16_t character;
};

// clang-format off
// The five XML entities pass escape unchanged; they come first and last in its search order.
constexpr std::array<NamedReference, 5> kXmlReferences{{
    {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&amp;", u'&'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
}};

// HTML 4's Latin-1 names that peers still send, with their ISO 8859-1 code points.
constexpr std::array<NamedReference, 63> kLatin1References{{
    {u"&aacute;", 225}, {u"&Aacute;", 193}, {u"&acirc;", 226}, {u"&Acirc;", 194},
    {u"&agrave;", 224}, {u"&Agrave;", 192}, {u"&atilde;", 227}, {u"&Atilde;", 195},
    {u"&aring;", 229}, {u"&Aring;", 197}, {u"&auml;", 228}, {u"&Auml;", 196},
    {u"&aelig;", 230}, {u"&AElig;", 198}, {u"&ccedil;", 231}, {u"&Ccedil;", 199},
    {u"&eacute;", 233}, {u"&Eacute;", 201}, {u"&ecirc;", 234}, {u"&Ecirc;", 202},
    {u"&egrave;", 232}, {u"&Egrave;", 200}, {u"&euml;", 235}, {u"&Euml;", 203},
    {u"&eth;", 240}, {u"&ETH;", 208}, {u"&iacute;", 237}, {u"&Iacute;", 205},
    {u"&icirc;", 238}, {u"&Icirc;", 206}, {u"&igrave;", 236}, {u"&Igrave;", 204},
    {u"&iuml;", 239}, {u"&Iuml;", 207}, {u"&oacute;", 243}, {u"&Oacute;", 211},
    {u"&ocirc;", 244}, {u"&Ocirc;", 212}, {u"&otilde;", 245}, {u"&Otilde;", 213},
    {u"&ograve;", 242}, {u"&Ograve;", 210}, {u"&oslash;", 248}, {u"&Oslash;", 216},
    {u"&ouml;", 246}, {u"&Ouml;", 214}, {u"&uacute;", 250}, {u"&Uacute;", 218},
    {u"&ucirc;", 251}, {u"&Ucirc;", 219}, {u"&ugrave;", 249}, {u"&Ugrave;", 217},
    {u"&uuml;", 252}, {u"&Uuml;", 220}, {u"&ntilde;", 241}, {u"&Ntilde;", 209},
    {u"&yacute;", 253}, {u"&Yacute;", 221}, {u"&thorn;", 254}, {u"&THORN;", 222},
    {u"&reg;", 174}, {u"&copy;", 169}, {u"&szlig;", 223},
}};
// clang-format on

constexpr char16_t kReplacementCharacter = 0xFFFD;

template <std::size_t N>
const NamedReference* findIn(const std::array<NamedReference, N>& aTable, StringView aReference) {
  for (const NamedReference& entry : aTable)
    if (entry.name == aReference)
      return &entry;
  return nullptr;
}

std::optional<char16_t> unescapedCharacter(StringView aReference) {
  if (aReference == u"&nbsp;")
    return u' '; // a plain blank, not U+00A0: callers compare and trim it as one
  if (const NamedReference* xml = findIn(kXmlReferences, aReference))
    return xml->character;
  if (const NamedReference* latin1 = findIn(kLatin1References, aReference))
    return latin1->character;
  return std::nullopt;
}

void appendDecimalReference(String& aOut, char32_t aCodePoint) {
  aOut += u"&#";
  aOut += IntToStr(aCodePoint);
  aOut += u';';
}

bool isHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The code point that starts at aPos and how many units it takes. A lone surrogate is no character and
// a reference to it would be invalid XML, so it stands for U+FFFD.
char32_t codePointAt(StringView aText, std::size_t aPos, std::size_t& aUnits) {
  const char16_t c = aText[aPos];
  aUnits = 1;
  if (isHighSurrogate(c) && aPos + 1 < aText.size() && isLowSurrogate(aText[aPos + 1])) {
    aUnits = 2;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (aText[aPos + 1] - 0xDC00);
  }
  if (isHighSurrogate(c) || isLowSurrogate(c))
    return kReplacementCharacter;
  return c;
}

void appendCodePoint(String& aOut, int32_t aValue) {
  if (aValue < 0 || aValue > 0x10FFFF) {
    aOut += kReplacementCharacter;
  } else if (aValue >= 0x10000) {
    const int32_t v = aValue - 0x10000;
    aOut += static_cast<char16_t>(0xD800 + (v >> 10));
    aOut += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  } else {
    aOut += static_cast<char16_t>(aValue);
  }
}

bool isAsciiAlphanumeric(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// "foo" in "&foo;": shaped like an entity name, so a reference we do not know rather than plain text.
bool isEntityName(StringView aName) {
  if (aName.empty())
    return false;
  for (char16_t c : aName)
    if (!isAsciiAlphanumeric(c))
      return false;
  return true;
}

// The first ";" at or after aFrom. The answer of the previous call is reused while it still lies ahead,
// so a text full of "&" is scanned once.
class SemicolonFinder {
public:
  explicit SemicolonFinder(StringView aText) : text_(aText) {}
  std::size_t next(std::size_t aFrom) {
    if (!known_ || (pos_ != StringView::npos && pos_ < aFrom)) {
      pos_ = text_.find(u';', aFrom);
      known_ = true;
    }
    return pos_;
  }

private:
  StringView text_;
  std::size_t pos_ = StringView::npos;
  bool known_ = false;
};

String escapeText(StringView aText) {
  String out;
  out.reserve(aText.size() + aText.size() / 8);
  SemicolonFinder semicolons(aText);
  std::size_t i = 0;
  while (i < aText.size()) {
    const char16_t c = aText[i];
    if (c > 127) {
      std::size_t units = 1;
      appendDecimalReference(out, codePointAt(aText, i, units));
      i += units;
      continue;
    }
    if (c != u'&') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < aText.size() && aText[i + 1] == u'#') {
      out += u"&#"; // a numeric reference stays as written
      i += 2;
      continue;
    }
    // A name is recognised only as the whole run from "&" to the first ";" after it.
    const std::size_t semicolon = semicolons.next(i + 1);
    const StringView reference =
        semicolon == StringView::npos ? StringView{} : aText.substr(i, semicolon - i + 1);
    if (findIn(kXmlReferences, reference)) {
      out += u'&'; // the rest of the entity is copied as plain characters
      ++i;
    } else if (const NamedReference* latin1 = findIn(kLatin1References, reference)) {
      appendDecimalReference(out, latin1->character);
      i = semicolon + 1;
    } else {
      out += u"&amp;";
      ++i;
    }
  }
  return out;
}

String unescapeText(StringView aText) {
  String out;
  out.reserve(aText.size());
  SemicolonFinder semicolons(aText);
  std::size_t i = 0;
  while (i < aText.size()) {
    const std::size_t amp = aText.find(u'&', i);
    if (amp == StringView::npos) {
      out.append(aText.substr(i));
      break;
    }
    out.append(aText.substr(i, amp - i));
    const std::size_t semicolon = semicolons.next(amp + 1);
    if (semicolon == StringView::npos) {
      out.append(aText.substr(amp)); // nothing can close a reference any more
      break;
    }
    const StringView reference = aText.substr(amp, semicolon - amp + 1);
    const std::size_t after = semicolon + 1;
    if (const std::optional<char16_t> character = unescapedCharacter(reference)) {
      out += *character;
      i = after;
    } else if (reference.starts_with(u"&#")) {
      appendCodePoint(out, StrToInt(reference.substr(2, reference.size() - 3)));
      i = after;
    } else if (isEntityName(reference.substr(1, reference.size() - 2))) {
      i = after; // a well-formed reference we do not know is dropped
    } else {
      out += u'&'; // "Tom & Jerry;": plain text, not a reference
      i = amp + 1;
    }
  }
  return out;
}

} // namespace

void TnvsEscUn::escape(String& aText) {
  aText = escapeText(aText);
}

// The list's round trip is what turns every line break into CR LF and ends the text at a NUL.
void TnvsEscUn::unescape(String& aText) {
  TStringList list;
  list.SetText(aText);
  unescape(list);
  aText = Trim(list.Text());
}

void TnvsEscUn::escape(TStringList& aObject) {
  WriteObjectText(aObject, escapeText(ReadObjectText(aObject)));
}

void TnvsEscUn::unescape(TStringList& aObject) {
  WriteObjectText(aObject, unescapeText(ReadObjectText(aObject)));
}

void TnvsEscUn::escape(TStringStream& aObject) {
  WriteObjectText(aObject, escapeText(ReadObjectText(aObject)));
}

void TnvsEscUn::unescape(TStringStream& aObject) {
  WriteObjectText(aObject, unescapeText(ReadObjectText(aObject)));
}

String TnvsEscUn::ReadObjectText(const TStringList& aObject) {
  return aObject.Text();
}

String TnvsEscUn::ReadObjectText(const TStringStream& aObject) {
  return aObject.DataString();
}

void TnvsEscUn::WriteObjectText(TStringStream& aObject, StringView aText) {
  aObject.SetPosition(0);
  aObject.WriteString(aText);
  aObject.SetSize(aObject.Position());
}

void TnvsEscUn::WriteObjectText(TStringList& aObject, StringView aText) {
  aObject.Clear();
  aObject.Add(aText);
}

} // namespace nvs
