// Bytes as hexadecimal text: digests, serial numbers and dumps read the same in every layer.
#pragma once

#include "base/nvsText.h"

namespace nvs {

/// Each byte as two upper-case hexadecimal digits separated by single blanks: bytes 0A FF give "0A FF".
String BytesToHexString(BytesView aBytes);
/// Each byte as two upper-case hexadecimal digits, with no separator (digests: 40 digits for SHA-1).
String BytesToHex(BytesView aBytes);
/// The value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char16_t aChar);

} // namespace nvs
