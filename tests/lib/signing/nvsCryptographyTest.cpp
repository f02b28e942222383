// The settings cipher: its tables, the marker's place, and the round trips stored settings rely on.
// A change to any table or to the split rounding would make every stored PIN unreadable.
#include "lib/signing/nvsCryptography.h"

#include <gtest/gtest.h>

#include <set>

namespace nvs {
namespace {

using C = TnvsCriptografia;

/// The substitution written out independently of the module: position i of one alphabet <-> i of its partner.
String Substituted(StringView aValue) {
  String out;
  for (char16_t c : aValue) {
    if (auto i = C::kFirstAlphabet.find(c); i != StringView::npos)
      out += C::kSecondAlphabet[i];
    else if (auto j = C::kSecondAlphabet.find(c); j != StringView::npos)
      out += C::kFirstAlphabet[j];
    else if (auto k = C::kThirdAlphabet.find(c); k != StringView::npos)
      out += C::kFourthAlphabet[k];
    else if (auto l = C::kFourthAlphabet.find(c); l != StringView::npos)
      out += C::kThirdAlphabet[l];
  }
  return out;
}

TEST(TnvsCriptografia, TablesHaveTheirRolesAndLengthsAndEachCharacterLiesInOneAlphabet) {
  EXPECT_EQ(C::kFirstAlphabet.size(), 42u);
  EXPECT_EQ(C::kSecondAlphabet.size(), 42u);
  EXPECT_EQ(C::kThirdAlphabet.size(), 40u);
  EXPECT_EQ(C::kFourthAlphabet.size(), 40u);
  EXPECT_EQ(C::kMarker.size(), 19u);
  std::set<char16_t> seen;
  for (StringView alphabet : {C::kFirstAlphabet, C::kSecondAlphabet, C::kThirdAlphabet, C::kFourthAlphabet})
    for (char16_t c : alphabet)
      EXPECT_TRUE(seen.insert(c).second) << "repeated character " << int(c);
  for (char16_t c : C::kFirstAlphabet)
    EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= 32 && c < 65)) << int(c);
  for (char16_t c : C::kThirdAlphabet)
    EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= 32 && c < 127 && !(c >= u'A' && c <= u'Z'))) << int(c);
  for (char16_t c : C::kMarker)
    EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) << int(c);
  // Every printable ASCII character survives a round trip, so no PIN or password loses a character.
  for (char16_t c = 32; c < 127; ++c)
    EXPECT_TRUE(seen.count(c)) << "printable ASCII " << int(c) << " outside the alphabets";
  // Ciphered values stay within the ANSI code page, so INI files in either encoding keep them.
  for (char16_t c : seen)
    EXPECT_LE(c, 0xFF);
}

TEST(TnvsCriptografia, MarkerGoesInTheMiddleRoundedHalfToEven) {
  struct Case {
    String plain;
    std::size_t split;
  };
  const Case cases[] = {{u"a", 0}, {u"ab", 1}, {u"abc", 2}, {u"abcd", 2}, {u"abcde", 2}, {u"abcdefg", 4}, {u"ABCDEFGHI", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.plain));
    const String expected =
        Substituted(c.plain.substr(0, c.split) + String(C::kMarker) + c.plain.substr(c.split));
    EXPECT_EQ(C::Encrypt(c.plain), expected);
    EXPECT_EQ(C::Decrypt(expected), c.plain);
  }
}

TEST(TnvsCriptografia, KnownCipherTexts) {
  // Pinned values, worked out by hand from the tables: a PIN stored by any earlier build must keep deciphering.
  // "1234" -> "12" + marker + "34"; digits and small letters go to the fourth alphabet ("1" is u-umlaut).
  const String pin = u"\u00FC\u00FD\u00ED\u00F5\u00F2\u00BA\u00EA\u00FD\u00F0`\u00F8\u00FF\u00EC^\u00E2"
                     u"\u00FE\u00F6\u00F7\u00FA\u00DF\u00EF\u00FE\u00FF";
  EXPECT_EQ(C::Encrypt(u"1234"), pin);
  EXPECT_EQ(C::Decrypt(pin), u"1234");
  // Capitals go to the second alphabet: "AB" -> "A" + marker + "B".
  const String capitals = u"\u00C0\u00ED\u00F5\u00F2\u00BA\u00EA\u00FD\u00F0`\u00F8\u00FF\u00EC^\u00E2"
                          u"\u00FE\u00F6\u00F7\u00FA\u00DF\u00EF\u00C1";
  EXPECT_EQ(C::Encrypt(u"AB"), capitals);
  EXPECT_EQ(C::Decrypt(capitals), u"AB");
}

TEST(TnvsCriptografia, RoundTripsAndIdempotence) {
  const String values[] = {u"1234", u"minhasenha", u"PINFALSE|9876", u"Senha Forte!#$%&()*+,-./:;", u"\"'<>[\\]^`{|}~",
                           u"ação é çÀÿ", u"x", u"ab"};
  for (const String& value : values) {
    SCOPED_TRACE(StringToUtf8(value));
    const String ciphered = C::Encrypt(value);
    EXPECT_NE(ciphered, value);
    EXPECT_TRUE(C::isCrypto(ciphered));
    EXPECT_EQ(C::Encrypt(ciphered), ciphered) << "ciphering twice must change nothing";
    EXPECT_EQ(C::Decrypt(ciphered), value);
    EXPECT_EQ(C::Decrypt(value), value) << "a plain value is not deciphered";
  }
}

TEST(TnvsCriptografia, EmptyAndForeignCharacters) {
  EXPECT_EQ(C::Encrypt(u""), u"");
  EXPECT_EQ(C::Decrypt(u""), u"");
  EXPECT_FALSE(C::isCrypto(u""));
  // "€", a tab and a CJK character lie in no alphabet: they are dropped on the way in.
  const String ciphered = C::Encrypt(u"a€b\tc中");
  EXPECT_EQ(C::Decrypt(ciphered), u"abc");
}

TEST(TnvsCriptografia, ScatteredMarkerCharactersDecipherFromTheNineteenthCharacter) {
  // A value whose substitution holds every marker character, but never the marker as a whole.
  String scrambled(C::kMarker.rbegin(), C::kMarker.rend());
  const String plainSide = u"XY" + scrambled + u"tail";
  const String value = Substituted(plainSide);
  ASSERT_TRUE(C::isCrypto(value));
  EXPECT_EQ(C::Decrypt(value), plainSide.substr(18));
  // Short of the nineteenth character there is nothing left.
  const String shortValue = Substituted(scrambled);
  ASSERT_TRUE(C::isCrypto(shortValue));
  EXPECT_EQ(C::Decrypt(shortValue), String(1, scrambled.back()));
}

TEST(TnvsCriptografia, PlainValueMissingAMarkerCharacterIsNotCiphered) {
  const String almost = Substituted(String(C::kMarker.substr(1)));
  EXPECT_FALSE(C::isCrypto(almost));
  EXPECT_EQ(C::Decrypt(almost), almost);
}

} // namespace
} // namespace nvs
