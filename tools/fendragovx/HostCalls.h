// The calls of the host program: one line of text ("Name", "Name=value", "Name(arg, ...)") read into a call,
// made through IDispatch, and its result, status or events written as text.
#pragma once

#include "platform/com/ComApi.h"

#include <optional>
#include <string>
#include <vector>

namespace nvs::host {

/// An argument or value as written: a text, a 32-bit integer or a Boolean.
struct CallValue {
  enum class Kind { Text, Integer, Boolean };
  Kind kind = Kind::Text;
  std::u16string text;
  int32_t integer = 0;
  bool boolean = false;
};

/// One call: the member's path ("HttpSettings.Retry": properties read on the way), and either a value to set,
/// arguments, or neither (a property read or a member without arguments).
struct Call {
  std::vector<std::u16string> path;
  bool isPut = false;
  std::vector<CallValue> args; // the value of a put is its one argument
};

/// Reads one call; nullopt with aError set when the line is not a call. "@file" stands for the file's
/// content (UTF-8) as a text.
std::optional<Call> ParseCall(const std::string& aLine, std::string& aError);

/// The status as the runtime writes it: "0x80040202 CONNECT_E_CANNOTCONNECT (cannot connect)".
std::string DescribeStatus(HRESULT aStatus);

/// Makes the call on aObject and writes its result (or its status and description) to standard output.
/// Returns whether it succeeded.
bool RunCall(IDispatch* aObject, const Call& aCall);

} // namespace nvs::host
