// STAND-IN: Base64 encoding for the SMTP layer until core's Base64 module is on main; then this file goes.
// One-line form for SASL exchanges, and the 76-character CR LF form of MIME bodies (RFC 2045, section 6.8).
#pragma once

#include <string>
#include <string_view>

namespace nvs::platform::smtp::detail {

std::string base64Encode(std::string_view aBytes);
std::string base64EncodeLines(std::string_view aBytes);
/// Strict decoding of a SASL challenge; false on any character outside the alphabet.
bool base64Decode(std::string_view aText, std::string& aBytes);

} // namespace nvs::platform::smtp::detail
