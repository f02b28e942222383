// A JSON value that keeps what the document says (object members in order, duplicate names included;
// numbers with their original text), read through nlohmann-json's SAX parser and written compactly.
#pragma once

#include "base/nvsText.h"

#include <optional>
#include <vector>

namespace nvs {

struct JsonMember;

class JsonValue {
public:
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  /// null.
  JsonValue() = default;
  static JsonValue MakeBoolean(bool aValue);
  /// A number kept as its JSON text ("12", "-1.5e3").
  static JsonValue MakeNumber(String aText);
  static JsonValue MakeString(String aValue);
  static JsonValue MakeArray();
  static JsonValue MakeObject();

  Kind kind() const { return kind_; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }
  bool boolean() const { return boolean_; }
  /// The content of a string, or the JSON text of a number; empty for the other kinds.
  const String& text() const { return text_; }
  /// The elements of an array, in order.
  const std::vector<JsonValue>& elements() const { return elements_; }
  std::vector<JsonValue>& elements() { return elements_; }
  /// The members of an object, in document order; a name may occur more than once.
  const std::vector<JsonMember>& members() const { return members_; }
  std::vector<JsonMember>& members() { return members_; }

private:
  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  String text_;
  std::vector<JsonValue> elements_;
  std::vector<JsonMember> members_;
};

struct JsonMember {
  String name;
  JsonValue value;
};

/// Deepest nesting of arrays and objects that ParseJson accepts, so that no later walk can exhaust the stack.
constexpr std::size_t kJsonMaxDepth = 512;

/// Parses one JSON text (RFC 8259, nothing but white space around it). Empty when the text does not parse
/// or nests deeper than aMaxDepth.
std::optional<JsonValue> ParseJson(StringView aText, std::size_t aMaxDepth = kJsonMaxDepth);

/// The compact JSON text of a value (no added white space; numbers as their text).
String WriteJson(const JsonValue& aValue);
/// Appends aText as a JSON string literal: quotes, backslashes and control characters escaped.
void AppendJsonString(String& aOut, StringView aText);

} // namespace nvs
