// The Base64 encoder and its two decoders: RFC 4648 vectors, the MIME line layout, and how each decoder
// treats characters outside the alphabet.
#include "base/nvsBase64.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

// Checks the Base64 encoder and its two decoders against fixed vectors and against each other. The
// strict decoder takes every character as data, in groups of four. The skipping decoder drops
// anything outside the alphabet, so only it can read back the line-broken MIME layout. Each case
// table runs under SCOPED_TRACE so that a failure names its case.
struct Rfc4648Case {
  Bytes plain;
  Bytes encoded;
};

// RFC 4648 section 10.
const Rfc4648Case kRfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

// Each vector is checked four ways, with both encoders and both decoders, since padded whole-group
// input must come back the same from either decoder.
TEST(Base64, EncodesAndDecodesTheRfcVectors) {
  for (const auto& c : kRfcVectors) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    EXPECT_EQ(Base64EncodeText(c.plain), String(c.encoded.begin(), c.encoded.end()));
    EXPECT_EQ(Base64DecodeStrict(c.encoded), c.plain);
    EXPECT_EQ(Base64DecodeSkipping(c.encoded), c.plain);
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  Bytes all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  // The 256 bytes make 85 full groups plus one byte, so 344 characters. The default layout must
  // hold no CR or LF, while the MIME layout needs the skipping decoder to come back.
  const Bytes encoded = Base64Encode(all);
  EXPECT_EQ(encoded.find_first_of("\r\n"), Bytes::npos);
  EXPECT_EQ(Base64DecodeStrict(encoded), all);
  EXPECT_EQ(Base64DecodeSkipping(Base64Encode(all, Base64Layout::MimeLines)), all);
}

// The break follows every full 76-character line, the last one too. 57 bytes give 76 characters
// plus CR LF (78). 58 bytes add a second line holding one padded group. 114 bytes give two full
// lines, the second break at 154. 54 bytes (72 characters) and empty input get no break.
TEST(Base64, MimeLayoutBreaksAfterEvery76CharactersIncludingAFullLastLine) {
  // 57 bytes are exactly one line of 76 characters.
  const Bytes oneLine = Base64Encode(Bytes(57, 'a'), Base64Layout::MimeLines);
  EXPECT_EQ(oneLine.size(), 78u);
  EXPECT_EQ(oneLine.substr(76), "\r\n");

  const Bytes longer = Base64Encode(Bytes(58, 'a'), Base64Layout::MimeLines);
  EXPECT_EQ(longer.substr(76, 2), "\r\n");
  EXPECT_EQ(longer.substr(78), "YQ==");

  const Bytes twoFull = Base64Encode(Bytes(114, 'a'), Base64Layout::MimeLines);
  EXPECT_EQ(twoFull.size(), 2u * 78u);
  EXPECT_EQ(twoFull.substr(76, 2), "\r\n");
  EXPECT_EQ(twoFull.substr(154), "\r\n");

  EXPECT_EQ(Base64Encode(Bytes(54, 'a'), Base64Layout::MimeLines).find('\r'), Bytes::npos);
  EXPECT_EQ(Base64Encode("", Base64Layout::MimeLines), "");
}

// In the line-break case, "Zm9v" and "\r\nYm" are decoded as groups of data and the leftover "Fy"
// is dropped, giving six bytes in all.
TEST(Base64, StrictDecoderSkipsNothingAndDropsAPartialLastGroup) {
  const struct {
    const char* name;
    Bytes input;
    Bytes output;
  } cases[] = {
      {"partial last group ignored", "Zm9vYg", "foo"},
      {"lone last character ignored", "Zm9vY", "foo"},
      {"one = shortens by one", "Zm8=", "fo"},
      {"two = shorten by two", "Zg==", "f"},
      {"high bytes come back", "6OkA/w==", Bytes("\xE8\xE9\x00\xFF", 4)},
      // A line break is not skipped: it shifts the groups, so the text must be on one line.
      {"line break is not skipped", "Zm9v\r\nYmFy", Bytes("foo\x00\x06\x26", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64DecodeStrict(c.input), c.output);
  }
}

TEST(Base64, SkippingDecoderIgnoresEverythingOutsideTheAlphabet) {
  const struct {
    const char* name;
    Bytes input;
    Bytes output;
  } cases[] = {
      {"CR LF between lines", "Zm9v\r\nYmFy\r\n", "foobar"},
      {"blanks and tabs", " Zm 9v\tYm Fy ", "foobar"},
      {"padding skipped", "Zm9vYg==", "foob"},
      {"unpadded final group of 3", "Zm9vYmE", "fooba"},
      {"unpadded final group of 2", "Zm9vYg", "foob"},
      {"lone final character ignored", "Zm9vY", "foo"},
      {"nothing in the alphabet", "!!-- ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64DecodeSkipping(c.input), c.output);
  }
}

// Text counts as Base64 only when its length is a multiple of four, padding comes only at the end
// and no character is outside the alphabet. Each case is checked as UTF-16 and again as its UTF-8
// bytes.
TEST(Base64, IsBase64TextNeedsWholeGroupsOfTheAlphabet) {
  const struct {
    std::u16string text;
    bool base64;
  } cases[] = {
      {u"", false},     {u"Zm9v", true},       {u"Zg==", true},      {u"Zm8=", true},
      {u"Z===", false}, {u"Zm9", false},       {u"Zm9v\r\n", false}, {u"Zm-v", false},
      {u"Zm=v", false}, {u"Zm9\u00E9", false}, {u"+/+/", true},      {u"Zm9\u0141", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(IsBase64Text(c.text), c.base64);
    EXPECT_EQ(IsBase64Text(BytesView(StringToUtf8(c.text))), c.base64);
  }
}

} // namespace
} // namespace nvs
