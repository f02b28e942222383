// Format: the run-time's text formatting, the one every message of the system is built with.
// "%s", "%d", "%u", "%x" with an optional index, "-", width and precision, and "%%".
#pragma once

#include "base/nvsText.h"

#include <cstdint>
#include <initializer_list>
#include <variant>

namespace nvs {

/// One argument of Format: an integer or a text.
class FormatArg {
public:
  FormatArg(int aValue) : value_(static_cast<int64_t>(aValue)) {}
  FormatArg(long aValue) : value_(static_cast<int64_t>(aValue)) {}
  FormatArg(long long aValue) : value_(static_cast<int64_t>(aValue)) {}
  FormatArg(unsigned aValue) : value_(static_cast<int64_t>(aValue)) {}
  FormatArg(unsigned long aValue) : value_(static_cast<int64_t>(aValue)) {}
  FormatArg(unsigned long long aValue) : value_(static_cast<int64_t>(aValue)) {}
  FormatArg(const char16_t* aValue) : value_(String(aValue)) {}
  FormatArg(StringView aValue) : value_(String(aValue)) {}
  FormatArg(String aValue) : value_(std::move(aValue)) {}

  bool isText() const { return std::holds_alternative<String>(value_); }
  const String& text() const { return std::get<String>(value_); }
  int64_t integer() const { return std::get<int64_t>(value_); }

private:
  std::variant<int64_t, String> value_;
};

using FormatArgs = std::initializer_list<FormatArg>;

/// Fills aPattern with aArgs. A directive whose argument is missing or of the wrong kind raises
/// EConvertError "Format '%s' invalid or incompatible with argument", as the run-time does.
String Format(StringView aPattern, FormatArgs aArgs);

} // namespace nvs
