// kv5 <-> JSON. kv5 to JSON writes the text while it reads the lines, so nesting of any depth costs no
// stack; JSON to kv5 walks a parsed value whose depth the parser has already limited.
#include "lib/core/nvsKv5Json.h"

#include "base/nvsExceptions.h"
#include "base/nvsFloatFormat.h"
#include "lib/core/detail/Lines.h"

#include <charconv>
#include <cmath>

namespace nvs {

namespace {

constexpr StringView kOpeningWords[] = {u"INCLUIR", u"ALTERAR", u"EXCLUIR"};
constexpr StringView kClosingWord = u"SALVAR";
constexpr std::size_t kLongestWord = 7;
// The group words by kind: 1 opening, 2 closing.
constexpr StringView kGroupWords[] = {u"INCLUIR", u"SALVAR"};

bool startsWith(StringView aText, StringView aPrefix) {
  return aText.substr(0, aPrefix.size()) == aPrefix;
}

bool opensGroup(StringView aUpper) {
  for (const StringView word : kOpeningWords) {
    if (startsWith(aUpper, word))
      return true;
  }
  return false;
}

// The JSON text being written for kv5 lines: one flag per open object telling whether it has a member yet.
class Kv5JsonWriter {
public:
  Kv5JsonWriter() : text_(u"{"), hasMember_{false} {}

  void openGroup(StringView aName) {
    beginMember(aName);
    text_ += u"[{";
    hasMember_.push_back(false);
  }
  // A closing line with no group open changes nothing.
  void closeGroup() {
    if (hasMember_.size() == 1)
      return;
    text_ += u"}]";
    hasMember_.pop_back();
  }
  void pair(StringView aKey, StringView aValue) {
    beginMember(aKey);
    AppendJsonString(text_, aValue);
  }
  // Groups still open at the end stay in the result with what they hold.
  String finish() {
    while (hasMember_.size() > 1)
      closeGroup();
    return text_ + u"}";
  }

private:
  void beginMember(StringView aName) {
    if (hasMember_.back())
      text_.push_back(u',');
    hasMember_.back() = true;
    AppendJsonString(text_, aName);
    text_.push_back(u':');
  }

  String text_;
  std::vector<bool> hasMember_;
};

// A JSON number as kv5 writes it. Long integer texts keep their literal digits (a 64-bit integer would
// overflow at 20 digits); everything else goes through the general float format.
String numberText(const String& aJsonText) {
  const bool integerText = aJsonText.find_first_of(u".eE") == String::npos;
  if (integerText && aJsonText.size() >= 12)
    return aJsonText;
  const std::string ascii(aJsonText.begin(), aJsonText.end());
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Beyond the double range: an exponent that is too large is infinite, one that is too small is zero.
    const bool tiny = ascii.find("e-") != std::string::npos || ascii.find("E-") != std::string::npos;
    value = tiny ? 0.0 : (ascii.front() == '-' ? -HUGE_VAL : HUGE_VAL);
  }
  return FloatToStr(value);
}

String valueText(const JsonValue& aValue) {
  switch (aValue.kind()) {
  case JsonValue::Kind::String:
    return aValue.text();
  case JsonValue::Kind::Number:
    return numberText(aValue.text());
  case JsonValue::Kind::Null:
  case JsonValue::Kind::Boolean:
  case JsonValue::Kind::Array:
  case JsonValue::Kind::Object:
    return {};
  }
  return {};
}

void appendPair(const JsonMember& aMember, std::vector<String>& aLines) {
  if (aMember.value.isArray()) {
    aLines.push_back(Kv5CommandLine(aMember.name, 1));
    JsonValueToKv5Lines(aMember.value, aLines);
    aLines.push_back(Kv5CommandLine(aMember.name, 2));
    return;
  }
  aLines.push_back(aMember.name + u"=" + valueText(aMember.value));
}

} // namespace

String ConvertKv5ToJson(StringView aKv5) {
  return Kv5LinesToJson(detail::SplitLines(aKv5));
}

String Kv5LinesToJson(const std::vector<StringView>& aLines) {
  Kv5JsonWriter json;
  for (const StringView rawLine : aLines) {
    const String line = Trim(rawLine);
    if (line.empty())
      continue;
    // Only the first letters decide the kind; simple case mapping keeps the length.
    const String upper = AnsiUpperCase(StringView(line).substr(0, kLongestWord));
    if (opensGroup(upper)) {
      json.openGroup(line);
    } else if (startsWith(upper, kClosingWord)) {
      json.closeGroup();
    } else {
      // The key is kept as written; the value loses its outer blanks and every tab.
      const std::size_t equals = line.find(u'=');
      const StringView key = equals == String::npos ? StringView() : StringView(line).substr(0, equals);
      String value = Trim(equals == String::npos ? StringView(line) : StringView(line).substr(equals + 1));
      std::erase(value, u'\t');
      json.pair(key, value);
    }
  }
  return json.finish();
}

String ConvertJsonToKv5(StringView aJson) {
  const std::optional<JsonValue> parsed = ParseJson(aJson);
  if (!parsed)
    throw Exception(u"Json inválido");
  std::vector<String> lines;
  JsonValueToKv5Lines(*parsed, lines);
  String text;
  for (const String& line : lines)
    text += line + u"\r\n";
  return text;
}

void JsonValueToKv5Lines(const JsonValue& aValue, std::vector<String>& aLines) {
  if (aValue.isObject()) {
    for (const JsonMember& member : aValue.members()) {
      if (!IsKv5Command(member.name)) {
        appendPair(member, aLines);
        continue;
      }
      // A command member with a scalar value gives only its two group lines.
      aLines.push_back(Kv5CommandLine(member.name, 1));
      JsonValueToKv5Lines(member.value, aLines);
      aLines.push_back(Kv5CommandLine(member.name, 2));
    }
    return;
  }
  if (aValue.isArray()) {
    // The elements' members follow one another with no group lines between elements; an element that is
    // not an object has no members and gives nothing.
    for (const JsonValue& element : aValue.elements()) {
      for (const JsonMember& member : element.members())
        appendPair(member, aLines);
    }
  }
}

bool IsKv5Command(StringView aName) {
  const String upper = AnsiUpperCase(aName);
  return startsWith(upper, u"ALTERAR") || startsWith(upper, u"EXCLUIR") || startsWith(upper, u"INCLUIR");
}

String Kv5CommandLine(StringView aName, int32_t aKind) {
  const bool opening = aKind == 1;
  const String upper = AnsiUpperCase(aName);
  if (!IsKv5Command(aName))
    return String(kGroupWords[opening ? 0 : 1]) + upper;
  if (opening)
    return upper;
  String name = upper;
  for (const StringView word : {u"ALTERAR", u"EXCLUIR", u"INCLUIR"})
    name = StringReplace(name, word, u"");
  return String(kClosingWord) + name;
}

} // namespace nvs
