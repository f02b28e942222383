// The order-keeping JSON value over nlohmann-json's SAX interface: nlohmann's own DOM (even ordered_json)
// drops duplicate member names, which kv5 and its JSON form keep.
#include "lib/core/nvsJson.h"

#include <nlohmann/json.hpp>

#include <string>

namespace nvs {

namespace {

// Builds a JsonValue from SAX events. Parents never grow while one of their children is open, so the
// pointers on the stack stay valid.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
  explicit Builder(std::size_t aMaxDepth) : maxDepth_(aMaxDepth) {}

  // Call once, after sax_parse has returned true; it moves the root out of the builder.
  JsonValue takeRoot() { return std::move(root_); }

  bool null() override { return add(JsonValue()), true; }
  bool boolean(bool aValue) override { return add(JsonValue::MakeBoolean(aValue)), true; }
  bool number_integer(number_integer_t aValue) override {
    // Signed integers keep their decimal text, so -12 is stored as the number text "-12".
    return add(JsonValue::MakeNumber(IntToStr(aValue))), true;
  }
  bool number_unsigned(number_unsigned_t aValue) override {
    // std::to_string gives only ASCII digits and a sign-free text, so widening each char to a
    // UTF-16 unit copies it exactly; 18446744073709551615 keeps all twenty digits.
    const std::string digits = std::to_string(aValue);
    return add(JsonValue::MakeNumber(String(digits.begin(), digits.end()))), true;
  }
  // nlohmann hands over the number's own text here, so nothing is lost to a double.
  bool number_float(number_float_t, const string_t& aText) override {
    return add(JsonValue::MakeNumber(Utf8ToString(aText))), true;
  }
  bool string(string_t& aValue) override { return add(JsonValue::MakeString(Utf8ToString(aValue))), true; }
  // A JSON text never produces binary events; returning false would end the parse as a failure.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(JsonValue::MakeObject()); }
  // The name is held until the member's value arrives; add moves it into that member.
  bool key(string_t& aName) override {
    pendingName_ = Utf8ToString(aName);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonValue::MakeArray()); }
  bool end_array() override { return close(); }
  // Returning false makes sax_parse return false, which ParseJson turns into an empty result.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

private:
  // Returns a reference to the value where it now lives, so open can keep a pointer to a new
  // container. The first value with nothing open becomes the root.
  JsonValue& add(JsonValue aValue) {
    if (open_.empty()) {
      root_ = std::move(aValue);
      return root_;
    }
    JsonValue& parent = *open_.back();
    if (parent.isObject()) {
      parent.members().push_back({std::move(pendingName_), std::move(aValue)});
      return parent.members().back().value;
    }
    parent.elements().push_back(std::move(aValue));
    return parent.elements().back();
  }

  // aMaxDepth counts open containers: with 512, the 512th nested array or object is accepted and
  // the 513th makes open return false, which stops sax_parse with false.
  bool open(JsonValue aContainer) {
    if (open_.size() >= maxDepth_)
      return false;
    open_.push_back(&add(std::move(aContainer)));
    return true;
  }

  // Pops the innermost open container; later values go to its parent, or nowhere further when it
  // was the root.
  bool close() {
    open_.pop_back();
    return true;
  }

  std::size_t maxDepth_;
  JsonValue root_;
  std::vector<JsonValue*> open_;
  String pendingName_;
};

// Recurses once per nesting level; members and elements come out in stored order, duplicate names
// included, with no white space between tokens.
void write(String& aOut, const JsonValue& aValue) {
  switch (aValue.kind()) {
  case JsonValue::Kind::Null:
    aOut += u"null";
    return;
  case JsonValue::Kind::Boolean:
    aOut += aValue.boolean() ? u"true" : u"false";
    return;
  case JsonValue::Kind::Number:
    // The stored text goes out unchanged, so a parsed "1.50" is written back as "1.50", not as a
    // re-formatted double.
    aOut += aValue.text();
    return;
  case JsonValue::Kind::String:
    AppendJsonString(aOut, aValue.text());
    return;
  case JsonValue::Kind::Array: {
    aOut.push_back(u'[');
    bool first = true;
    for (const JsonValue& element : aValue.elements()) {
      // std::exchange returns the old flag, true only for the first element, so a comma goes
      // before every later element, as in [1,2].
      if (!std::exchange(first, false))
        aOut.push_back(u',');
      write(aOut, element);
    }
    aOut.push_back(u']');
    return;
  }
  case JsonValue::Kind::Object: {
    aOut.push_back(u'{');
    bool first = true;
    for (const JsonMember& member : aValue.members()) {
      if (!std::exchange(first, false))
        aOut.push_back(u',');
      AppendJsonString(aOut, member.name);
      aOut.push_back(u':');
      write(aOut, member.value);
    }
    aOut.push_back(u'}');
    return;
  }
  }
}

} // namespace

JsonValue JsonValue::MakeBoolean(bool aValue) {
  JsonValue v;
  v.kind_ = Kind::Boolean;
  v.boolean_ = aValue;
  return v;
}

JsonValue JsonValue::MakeNumber(String aText) {
  JsonValue v;
  v.kind_ = Kind::Number;
  v.text_ = std::move(aText);
  return v;
}

JsonValue JsonValue::MakeString(String aValue) {
  JsonValue v;
  v.kind_ = Kind::String;
  v.text_ = std::move(aValue);
  return v;
}

JsonValue JsonValue::MakeArray() {
  JsonValue v;
  v.kind_ = Kind::Array;
  return v;
}

JsonValue JsonValue::MakeObject() {
  JsonValue v;
  v.kind_ = Kind::Object;
  return v;
}

// The text is converted to UTF-8 for nlohmann; strict parsing rejects anything but white space
// after the one value, and comments are errors.
std::optional<JsonValue> ParseJson(StringView aText, std::size_t aMaxDepth) {
  const Bytes utf8 = StringToUtf8(aText);
  Builder builder(aMaxDepth);
  try {
    if (!nlohmann::json::sax_parse(utf8, &builder, nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false))
      return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    // An nlohmann exception, thrown rather than reported through parse_error, also gives an empty
    // result.
    return std::nullopt;
  }
  return builder.takeRoot();
}

String WriteJson(const JsonValue& aValue) {
  String out;
  write(out, aValue);
  return out;
}

void AppendJsonString(String& aOut, StringView aText) {
  aOut.push_back(u'"');
  for (const char16_t c : aText) {
    switch (c) {
    case u'"':
      aOut += u"\\\"";
      break;
    case u'\\':
      aOut += u"\\\\";
      break;
    case u'\b':
      aOut += u"\\b";
      break;
    case u'\f':
      aOut += u"\\f";
      break;
    case u'\n':
      aOut += u"\\n";
      break;
    case u'\r':
      aOut += u"\\r";
      break;
    case u'\t':
      aOut += u"\\t";
      break;
    default:
      if (c < 0x20)
        aOut += u"\\u" + IntToHex(c, 4);
      else
        aOut.push_back(c);
    }
  }
  aOut.push_back(u'"');
}

} // namespace nvs
