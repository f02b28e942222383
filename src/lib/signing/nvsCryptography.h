// The reversible cipher for stored setting values (the smart-card PIN in INI files, texts the host asks for).
// A keyless substitution plus a marker that makes a ciphered value recognisable; not strong cryptography.
#pragma once

#include "base/nvsText.h"

namespace nvs {

class TnvsCriptografia {
public:
  TnvsCriptografia() = delete;

  /// Pairs by position: the first alphabet with the second, the third with the fourth. Each character lies in
  /// exactly one alphabet, so substituting twice gives the character back. Values ciphered with other tables
  /// cannot be read: these must stay as they are.
  static constexpr StringView kFirstAlphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ !#$%&()*+,-./:;";
  static constexpr StringView kSecondAlphabet = u"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ×¡¿«»\"'<>[\\]";
  static constexpr StringView kThirdAlphabet = u"abcdefghijklmnopqrstuvwxyz0123456789@_=?";
  static constexpr StringView kFourthAlphabet = u"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿß÷º^`{|}~";
  /// Inserted into every ciphered value, in its middle.
  static constexpr StringView kMarker = u"nvs7k2q9x4m8c3w6z5p";

  /// Whether aValue is ciphered: its substitution holds every character of the marker.
  static bool isCrypto(StringView aValue);
  /// The ciphered value; an empty or already ciphered value comes back unchanged. Characters outside the
  /// four alphabets are dropped.
  static String Encrypt(StringView aValue);
  /// The plain value; an empty or plain value comes back unchanged.
  static String Decrypt(StringView aValue);
};

} // namespace nvs
