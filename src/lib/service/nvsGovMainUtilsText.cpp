// The utility engine's text checks and conversions: regular expressions, the time-zone check, the
// delimited-list parse, the event-date rule, and thin steps over core's codecs and kv5 conversion.
#include "lib/service/nvsGovMainUtils.h"

#include "lib/core/nvsCodecs.h"
#include "lib/core/nvsKv5Json.h"
#include "lib/service/nvsRegularExpressions.h"

namespace nvs {

namespace {

// The offset of the fiscal schemas' date-time type; "," is a sign too, as the character class is written.
constexpr StringView kTimeZonePattern = u"([\\-,\\+](0[0-9]|10|11):00|([\\+](12):00))$";
constexpr StringView kEventDateMask = u"####-##-##T##:##:##";
constexpr StringView kEventDateFormat = u"yyyy-mm-dd\"T\"hh:nn:ss";

// Same length, and each character fits its mask character: "#" a digit, "&" a..z, "@" A..Z, else itself.
bool MatchesMask(StringView aText, StringView aMask) {
  if (aText.size() != aMask.size())
    return false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char16_t c = aText[i];
    switch (aMask[i]) {
    case u'#':
      if (c < u'0' || c > u'9')
        return false;
      break;
    case u'&':
      if (c < u'a' || c > u'z')
        return false;
      break;
    case u'@':
      if (c < u'A' || c > u'Z')
        return false;
      break;
    default:
      if (c != aMask[i])
        return false;
    }
  }
  return true;
}

// A quoted entry from just after its opening quote: up to the closing quote, "" standing for one quote.
// aAt ends after the closing quote, or at the end of a text that never closes it.
String readQuotedEntry(StringView aText, std::size_t& aAt) {
  String entry;
  while (aAt < aText.size()) {
    const char16_t c = aText[aAt++];
    if (c != u'"') {
      entry.push_back(c);
      continue;
    }
    if (aAt < aText.size() && aText[aAt] == u'"') {
      entry.push_back(u'"');
      ++aAt;
      continue;
    }
    break;
  }
  return entry;
}

} // namespace

bool TnvsGovMainUtils::RegexIsMatch(const String& aPattern, const String& aSubject) {
  return TRegEx(aPattern).IsMatch(aSubject);
}

bool TnvsGovMainUtils::RegexIsMatchInsensitive(const String& aPattern, const String& aSubject) {
  return TRegEx(aPattern, {.ignoreCase = true}).IsMatch(aSubject);
}

String TnvsGovMainUtils::RegexMatch(const String& aPattern, const String& aSubject) {
  return TRegEx(aPattern).Match(aSubject);
}

String TnvsGovMainUtils::RegexMatchInsensitive(const String& aPattern, const String& aSubject) {
  return TRegEx(aPattern, {.ignoreCase = true}).Match(aSubject);
}

String TnvsGovMainUtils::RegexMatchInsensitiveMultiline(const String& aPattern, const String& aSubject) {
  return TRegEx(aPattern, {.ignoreCase = true, .multiline = true}).Match(aSubject);
}

String TnvsGovMainUtils::RegexReplace(const String& aSubject, const String& aPattern,
                                      const String& aReplacement) {
  return TRegEx(aPattern).Replace(aSubject, aReplacement);
}

bool TnvsGovMainUtils::ValidateTimeZone(const String& aTimeZone) {
  static const TRegEx timeZone(kTimeZonePattern);
  return timeZone.IsMatch(aTimeZone);
}

bool TnvsGovMainUtils::ValidateCPF(const String& aCPF) {
  return IsValidCPF(aCPF);
}

bool TnvsGovMainUtils::ValidateCNPJ(const String& aCNPJ) {
  return IsValidCNPJ(aCNPJ);
}

bool TnvsGovMainUtils::IsNumber(const String& aText) {
  return IsAllDigits(aText);
}

String TnvsGovMainUtils::RemoveAccents(const String& aText) {
  return StripAccents(aText);
}

String TnvsGovMainUtils::DynamicRemoveAccents(const String& aText, const String& aCharacters) {
  return StripAccentsDynamic(aText, aCharacters);
}

String TnvsGovMainUtils::Czro(const String& aText, int32_t aLength) {
  return PadLeftZeros(aText, aLength);
}

int32_t TnvsGovMainUtils::PosStr(const String& aSubText, const String& aText) {
  return WidePos(aSubText, aText);
}

String TnvsGovMainUtils::GetValueParam(const String& aParams, const String& aParamName) {
  return GetParamValue(aParams, aParamName);
}

void TnvsGovMainUtils::ParseString(platform::com::StringListSource& aList, const String& aDelimitedText,
                                   const String& aDelimiter) {
  aList.clear();
  if (aDelimitedText.empty())
    return;
  // No delimiter: nothing separates, so the text is one entry.
  if (aDelimiter.empty()) {
    aList.add(aDelimitedText);
    return;
  }
  const char16_t delimiter = aDelimiter[0];
  const StringView text = aDelimitedText;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == u'"') {
      ++at;
      aList.add(readQuotedEntry(text, at));
    } else {
      const std::size_t end = std::min(text.find(delimiter, at), text.size());
      aList.add(String(text.substr(at, end - at)));
      at = end;
    }
    if (at < text.size() && text[at] == delimiter && ++at == text.size())
      aList.add(String());
  }
}

TDateTime TnvsGovMainUtils::XsdDateTimeToDateTime(const String& aXsdDateTime) {
  return ParseXsdDateTime(aXsdDateTime);
}

String TnvsGovMainUtils::FormatEventDate(const String& aDate) {
  const String date = Trim(aDate);
  if (date.empty())
    return FormatDateTime(kEventDateFormat, Now());
  if (MatchesMask(date, kEventDateMask))
    return date;
  return FormatDateTime(kEventDateFormat, StrToDateTime(date));
}

bool TnvsGovMainUtils::isXmlUTF8(const String& aXml) {
  return IsUtf8Text(aXml);
}

String TnvsGovMainUtils::JsonToKv5(const String& aJson) {
  return ConvertJsonToKv5(aJson);
}

} // namespace nvs
