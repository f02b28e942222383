// Base64 (RFC 4648, standard alphabet, "=" padding): the one encoder and the decoders every module uses.
// Callers choose the byte form of a text themselves (cp1252, Latin-1, UTF-8): these routines see bytes only.
#pragma once

#include "base/nvsText.h"

namespace nvs {

/// How the encoder lays out its output.
enum class Base64Layout {
  /// One line, no line breaks.
  OneLine,
  /// MIME lines: a CR LF after every 76 output characters, a last line of exactly 76 characters included,
  /// and none after a shorter last line.
  MimeLines,
};

/// The Base64 form of aBytes, as ASCII bytes.
Bytes Base64Encode(BytesView aBytes, Base64Layout aLayout = Base64Layout::OneLine);
/// The Base64 form of aBytes, as text (for the host, for messages).
String Base64EncodeText(BytesView aBytes, Base64Layout aLayout = Base64Layout::OneLine);

/// Decodes four characters at a time and skips nothing, for Base64 that the caller guarantees to be on one
/// line. A final group of fewer than four characters is ignored; one or two "=" ending a group shorten its
/// output by as many bytes. A character outside the alphabet counts as the value 0; it never fails.
Bytes Base64DecodeStrict(BytesView aBase64);

/// Decodes while skipping every character outside the alphabet ("=", blanks and line breaks included), so
/// line-broken MIME text decodes as a whole. A final group of 2 or 3 characters gives 1 or 2 bytes; a lone
/// final character is ignored. It never fails.
Bytes Base64DecodeSkipping(BytesView aBase64);

/// True when the length is at least 1 and a multiple of 4 and, after setting aside at most two "=" at the
/// end, every character is in the Base64 alphabet.
bool IsBase64Text(StringView aText);
bool IsBase64Text(BytesView aText);

} // namespace nvs
