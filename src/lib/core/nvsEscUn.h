// Conversion between characters and XML/HTML character references, for texts that travel through
// documents written by hand or by older peers that use HTML's Latin-1 names.
#pragma once

#include "base/nvsText.h"

namespace nvs {

class TStringList;
class TStringStream;

/// Stateless: every operation is a class operation.
class TnvsEscUn {
public:
  TnvsEscUn() = delete;

  /// Every character above 127 becomes a decimal reference ("é" -> "&#233;", "😀" -> "&#128512;"), a
  /// Latin-1 named reference becomes its decimal form, a bare "&" becomes "&amp;"; the XML entities and
  /// numeric references already present are kept. Never fails.
  static void escape(String& aText);

  /// The XML entities, "&nbsp;" (a plain blank), the Latin-1 names and numeric references become
  /// characters; line breaks come back as CR LF and the result is trimmed of characters <= 32 at both ends.
  /// A numeric reference that is no integer raises EConvertError and leaves aText as it was.
  static void unescape(String& aText);

  /// The object forms: the object's text is escaped or unescaped and written back (ReadObjectText and
  /// WriteObjectText). A stream keeps the characters its encoding could hold when they were written.
  static void escape(TStringList& aObject);
  static void unescape(TStringList& aObject);
  static void escape(TStringStream& aObject);
  static void unescape(TStringStream& aObject);

  /// The list's text, every line followed by CR LF.
  static String ReadObjectText(const TStringList& aObject);
  /// The stream's whole contents from its start, decoded with its encoding.
  static String ReadObjectText(const TStringStream& aObject);
  /// Clears the list and adds aText as one single item.
  static void WriteObjectText(TStringList& aObject, StringView aText);
  /// Writes aText from the stream's start in its encoding, and the stream ends after it: an old tail left
  /// behind a shorter text would read back as part of it.
  static void WriteObjectText(TStringStream& aObject, StringView aText);
};

} // namespace nvs
