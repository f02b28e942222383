// Tests of the utility engine's coding operations against independent tools (base64, gzip, sha1sum,
// openssl enc) and known answers, with the byte form each operation codes, and AES round trips with
// tampered ciphertexts refused.
#include "lib/service/nvsGovMainUtils.h"

#include "base/nvsBase64.h"
#include "base/nvsHex.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace nvs {
namespace {

namespace fs = std::filesystem;

// Returns only the message of the Exception the call raised. If the call raised nothing, it
// records a test failure and returns empty.
template <class F> String failureOf(F aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

// Runs a command line with aInput on its standard input and returns its standard output.
Bytes tool(const std::string& aCommand, BytesView aInput = {}) {
  // Each call gets a fresh directory, and the input file is written even when it is empty, so the
  // redirection always has a file to read. Paths are quoted with single quotes.
  test::TempDir dir;
  test::WriteFileBytes(dir / "in", Bytes(aInput));
  const std::string line =
      "(" + aCommand + ") <'" + (dir / "in").string() + "' >'" + (dir / "out").string() + "'";
  // A non-zero exit status is reported, but the output is still read and returned.
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  return test::ReadFileBytes(dir / "out");
}

// Drops the one trailing line feed that base64 and similar tools print, so the output compares
// with a single-line result.
String withoutLineFeed(const Bytes& aOutput) {
  return Utf8ToString(aOutput.ends_with('\n') ? aOutput.substr(0, aOutput.size() - 1) : aOutput);
}

// Maps each byte to the character with the same code, 0 to 255. This is the Latin-1 view that
// DecodeBase64 returns.
String characters(BytesView aBytes) {
  String out;
  for (char b : aBytes)
    out += static_cast<char16_t>(static_cast<unsigned char>(b));
  return out;
}

// ---- Base64

TEST(nvsGovMainUtilsCodingTest, EncodeBase64CodesLatin1BytesOnOneLine) {
  TnvsGovMainUtils utils;
  const std::pair<String, Bytes> cases[] = {
      {u"abc", "abc"}, {u"é", "\xE9"}, {u"€\u0100", "??"}, {u"", ""}, {String(100, u'x'), Bytes(100, 'x')},
  };
  for (const auto& [input, bytes] : cases) {
    SCOPED_TRACE(StringToUtf8(input));
    EXPECT_EQ(utils.EncodeBase64(input), withoutLineFeed(tool("base64 -w 0", bytes)));
  }
}

TEST(nvsGovMainUtilsCodingTest, DecodeBase64IsStrictAndGivesByteCharacters) {
  // All 256 byte values must come back as the characters of the same codes.
  TnvsGovMainUtils utils;
  const Bytes all = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i)
      b += static_cast<char>(i);
    return b;
  }();
  EXPECT_EQ(utils.DecodeBase64(withoutLineFeed(tool("base64 -w 0", all))), characters(all));
  const std::pair<String, String> cases[] = {
      {u"YWJj", u"abc"},    {u"YWJjZA==", u"abcd"}, {u"YWJjZGU=", u"abcde"},
      {u"YWJjZA", u"abc"},  // a last partial group is dropped
      {u"YWJjZA=", u"abc"}, // and its "=" does not count
      {u"", u""},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(StringToUtf8(input));
    EXPECT_EQ(utils.DecodeBase64(input), output);
  }
  // nothing is skipped: a line break shifts the groups after it, without failing
  EXPECT_NE(utils.DecodeBase64(u"YWJj\r\nZGVm"), u"abcdef");
}

// A MIME line holds 76 base64 characters, which is 57 input bytes. So 57 'a' fill exactly one line
// and 58 spill a four-character second line. The euro sign is coded as the cp1252 byte 80.
TEST(nvsGovMainUtilsCodingTest, SatBase64UsesMimeLinesOfCp1252Bytes) {
  TnvsGovMainUtils utils;
  const std::pair<String, Bytes> cases[] = {
      {String(57, u'a'), Bytes(57, 'a')}, // exactly one full line, CR LF after it
      {String(58, u'a'), Bytes(58, 'a')},
      {u"€ação" + String(150, u'z'), "\x80"
                                     "a\xE7\xE3o" +
                                         Bytes(150, 'z')},
      {u"", ""},
  };
  for (const auto& [input, bytes] : cases) {
    SCOPED_TRACE(StringToUtf8(input));
    // base64(1) ends every line, a short last one too; the coder ends only full lines
    String lines = Utf8ToString(tool("base64 -w 76 | sed 's/$/\\r/'", bytes));
    // Searching back from size-3 skips the final CR LF, so lastLine is the start of the last line,
    // or 0 for an output of one line or none.
    const std::size_t lastLine = lines.size() < 3 ? 0 : lines.rfind(u'\n', lines.size() - 3) + 1;
    // A full line is 76 characters plus CR LF, 78 in all. A shorter last line loses its CR LF to
    // match the coder. With 58 'a', the last line "YQ==" plus CR LF is 6 long and is trimmed; with
    // 57 'a', the single 78-long line keeps its CR LF.
    if (lines.size() - lastLine < 78)
      lines.resize(lines.size() >= 2 ? lines.size() - 2 : 0);
    EXPECT_EQ(utils.EncodeBase64EmuladorSAT(input), lines);
  }
  EXPECT_TRUE(utils.EncodeBase64EmuladorSAT(String(57, u'a')).ends_with(u"\r\n"));
}

TEST(nvsGovMainUtilsCodingTest, SatBase64DecodesUtf8AcrossLineBreaksAndJoinedTexts) {
  // Decoding reads the bytes as UTF-8 and skips CR, LF, spaces, tabs and '*'. Because each '='
  // closes a group, texts joined after padding still decode.
  TnvsGovMainUtils utils;
  const Bytes utf8 = "Emissão de cupom fiscal eletrônico " + Bytes(120, '-') + " fim";
  const String multiLine = Utf8ToString(tool("base64 -w 76", utf8));
  ASSERT_TRUE(Contains(multiLine, u"\n"));
  EXPECT_EQ(utils.DecodeBase64EmuladorSAT(multiLine), Utf8ToString(utf8));
  EXPECT_EQ(utils.DecodeBase64EmuladorSAT(StringReplace(multiLine, u"\n", u"\r\n \t*")), Utf8ToString(utf8));
  EXPECT_EQ(utils.DecodeBase64EmuladorSAT(u"QQ==Qg==Yw"), u"ABc"); // "=" ends each group
  EXPECT_EQ(utils.DecodeBase64EmuladorSAT(u"w6k="), u"é");
  EXPECT_EQ(utils.DecodeBase64EmuladorSAT(u"6Q=="), u"\uFFFD"); // a lone Latin-1 byte is no UTF-8
}

// ---- Gzip

TEST(nvsGovMainUtilsCodingTest, CompressBase64GzIsOneGzipMemberOnOneLine) {
  // Even empty text yields a complete gzip stream in base64.
  TnvsGovMainUtils utils;
  EXPECT_EQ(utils.CompressBase64Gz(u""), u"H4sIAAAAAAACAwMAAAAAAAAAAAA=");
  const String text = u"<NFe>ação €</NFe>" + String(300, u'x');
  const String packed = utils.CompressBase64Gz(text);
  EXPECT_FALSE(Contains(packed, u"\n"));
  // Unpacking with the system tools yields the text's cp1252 bytes, not its UTF-8.
  EXPECT_EQ(tool("base64 -d | gzip -dc", StringToUtf8(packed)), StringToAnsi(text)); // cp1252 bytes
  EXPECT_EQ(utils.DecompressBase64Gz(utils.CompressBase64Gz(u"abc"), true, u""), u"abc");
}

TEST(nvsGovMainUtilsCodingTest, DecompressBase64GzReadsWhatGzipWrote) {
  // The second argument says whether the input is base64. With false, the input is the raw gzip
  // bytes as characters.
  TnvsGovMainUtils utils;
  const Bytes document = "<retConsSitNFe>situação</retConsSitNFe>";
  const String base64 = Utf8ToString(tool("gzip -c | base64 -w 76", document));
  EXPECT_EQ(utils.DecompressBase64Gz(base64, true, u""), Utf8ToString(document));

  test::TempDir dir;
  const String saveAs = Utf8ToString((dir / "doc.xml").string());
  // gzip -n leaves out the name and timestamp. The last argument also writes the unpacked bytes to
  // that file.
  EXPECT_EQ(utils.DecompressBase64Gz(characters(tool("gzip -nc", document)), false, saveAs),
            Utf8ToString(document));
  EXPECT_EQ(test::ReadFileBytes(dir / "doc.xml"), document);

  const String truncated = Utf8ToString(tool("gzip -c | head -c 20 | base64 -w 0", document));
  // A truncated stream raises, and no file is left at the save path.
  EXPECT_FALSE(failureOf([&] { utils.DecompressBase64Gz(truncated, true, saveAs + u"2"); }).empty());
  EXPECT_FALSE(fs::exists(dir / "doc.xml2"));
}

TEST(nvsGovMainUtilsCodingTest, GZipStringRoundTripsThroughPackedText) {
  TnvsGovMainUtils utils;
  const String text = u"ação € " + String(200, u'y');
  const String packed = utils.GZipString(text);
  EXPECT_EQ(utils.UnGZipString(packed), text);
  // Only the fixed prefix is compared; the text after "Erro:" comes from the underlying failure.
  EXPECT_EQ(failureOf([&] { utils.UnGZipString(u"xyz"); }).substr(0, 52),
            u"Erro durante descompactação de string gzip. Erro: En");
}

// ---- Hashes

TEST(nvsGovMainUtilsCodingTest, HashesCodeTheirOwnByteForms) {
  // HashSha1 hashes the cp1252 bytes and writes upper-case hex. HashSha1Base64 hashes ASCII bytes,
  // with every non-ASCII character coded as '?', and writes base64. The known answers below pin
  // both outputs independently of the tools.
  TnvsGovMainUtils utils;
  const struct {
    String text;
    Bytes cp1252, ascii;
  } cases[] = {
      {u"abc", "abc", "abc"},
      {u"é", "\xE9", "?"},
      {u"ação €\u0100", "a\xE7\xE3o \x80?", "a??o ??"},
      {u"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    const String hex = UpperCase(Utf8ToString(tool("sha1sum | cut -c1-40", c.cp1252)).substr(0, 40));
    EXPECT_EQ(utils.HashSha1(c.text), hex);
    EXPECT_EQ(utils.HashSha1Base64(c.text),
              withoutLineFeed(tool("openssl dgst -sha1 -binary | base64 -w 0", c.ascii)));
  }
  EXPECT_EQ(utils.HashSha1(u"abc"), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(utils.HashSha1Base64(u"abc"), u"qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
  EXPECT_EQ(utils.HashSha1(u"é"), u"1599E9FA41EC68C80230491902786BEE889F5BCB");
  EXPECT_EQ(utils.HashSha1Base64(u"é"), u"W6th61MXZEniXCyC8XK4LLE/+50=");
}

TEST(nvsGovMainUtilsCodingTest, Adler32AndTheSettingsCipher) {
  TnvsGovMainUtils utils;
  // The checksum is written in decimal. Empty input gives 1, the Adler-32 starting value.
  EXPECT_EQ(utils.nvsAdler32(u"Wikipedia"), u"300286872");
  EXPECT_EQ(utils.nvsAdler32(u""), u"1");
  const String secret = u"Senha do certificado 123";
  const String ciphered = utils.Encrypt(secret);
  EXPECT_NE(ciphered, secret);
  EXPECT_EQ(utils.Decrypt(ciphered), secret);
  // Decrypt returns text that Encrypt did not produce unchanged.
  EXPECT_EQ(utils.Decrypt(secret), secret); // a plain value passes
}

// ---- AES

const String kKey128 = u"AAECAwQFBgcICQoLDA0ODw==";                     // 00 01 .. 0F
const String kKey192 = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";             // 00 .. 17
const String kKey256 = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="; // 00 .. 1F

// Hex of the key bytes, the form that openssl enc -K takes.
String keyHex(const String& aKey) {
  String hex = BytesToHex(Base64DecodeStrict(StringToUtf8(aKey)));
  return hex;
}

TEST(nvsGovMainUtilsCodingTest, AesWithoutVectorMatchesOpensslEnc) {
  // Without a vector, each mode except ECB must match openssl run with an all-zero vector. An
  // empty mode and "DEFAULT" both behave as CBC, and modes are case-insensitive. The text is coded
  // as UTF-8, and a 32-byte key goes with the value 296.
  TnvsGovMainUtils utils;
  const struct {
    String mode;
    int32_t bits;
    String key;
    const char* cipher;
  } cases[] = {
      {u"cbc", 128, kKey128, "aes-128-cbc"},     {u"", 192, kKey192, "aes-192-cbc"},
      {u"DEFAULT", 296, kKey256, "aes-256-cbc"}, {u"ECB", 128, kKey128, "aes-128-ecb"},
      {u"CTR", 296, kKey256, "aes-256-ctr"},     {u"Cfb8", 128, kKey128, "aes-128-cfb8"},
  };
  const String plain = u"Nota fiscal nº 123 — ação";
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.mode));
    const String encrypted = utils.EncryptAESBase64(plain, c.key, c.mode, c.bits, false);
    std::string command = std::string("openssl enc -") + c.cipher + " -K " + StringToUtf8(keyHex(c.key));
    if (std::string(c.cipher).find("ecb") == std::string::npos)
      command += " -iv 00000000000000000000000000000000";
    EXPECT_EQ(encrypted, withoutLineFeed(tool(command + " | base64 -w 0", StringToUtf8(plain))));
    EXPECT_EQ(utils.DecryptAESBase64(encrypted, c.key, c.mode, c.bits, false), plain);
  }
}

TEST(nvsGovMainUtilsCodingTest, AesWithVectorIsFreshEachTimeAndRoundTrips) {
  TnvsGovMainUtils utils;
  const String plain = u"ação \U0001F600 fim";
  const std::size_t plainSize = StringToUtf8(plain).size();
  // For this text, a(1)+ç(2)+ã(2)+o(1)+space(1)+emoji(4)+space(1)+"fim"(3) gives 15 bytes, padded
  // to 16.
  const std::size_t paddedSize = (plainSize / 16 + 1) * 16; // PKCS#7 always adds at least one byte
  const struct {
    // With a vector, the output is the vector followed by the ciphertext. GCM, CCM and AEAD use a
    // 12-byte nonce and append a 16-byte tag. ECB takes no vector, so its two encryptions are
    // equal.
    String mode;
    std::size_t ivLength, cipherSize;
  } cases[] = {
      {u"CBC", 16, paddedSize},     {u"CTR", 16, plainSize},      {u"CFB8", 16, plainSize},
      {u"GCM", 12, plainSize + 16}, {u"CCM", 12, plainSize + 16}, {u"aead", 12, plainSize + 16},
      {u"ECB", 0, paddedSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.mode));
    const String first = utils.EncryptAESBase64(plain, kKey256, c.mode, 296, true);
    const String second = utils.EncryptAESBase64(plain, kKey256, c.mode, 296, true);
    EXPECT_EQ(first != second, c.ivLength > 0);
    EXPECT_EQ(utils.DecryptAESBase64(first, kKey256, c.mode, 296, true), plain);
    EXPECT_EQ(utils.DecryptAESBase64(second, kKey256, c.mode, 296, true), plain);
    EXPECT_EQ(Base64DecodeStrict(StringToUtf8(first)).size(), c.ivLength + c.cipherSize);
  }
  // the vector in front is the one openssl needs to read the ciphertext
  const Bytes data =
      Base64DecodeStrict(StringToUtf8(utils.EncryptAESBase64(plain, kKey128, u"CBC", 128, true)));
  const std::string command = "openssl enc -d -aes-128-cbc -K " + StringToUtf8(keyHex(kKey128)) + " -iv " +
                              StringToUtf8(BytesToHex(data.substr(0, 16)));
  EXPECT_EQ(tool(command, data.substr(16)), StringToUtf8(plain));
}

TEST(nvsGovMainUtilsCodingTest, AesRefusesTamperedCiphertexts) {
  TnvsGovMainUtils utils;
  for (const String mode : {u"GCM", u"CCM"}) {
    SCOPED_TRACE(StringToUtf8(mode));
    const String encrypted = utils.EncryptAESBase64(u"valor 100,00", kKey128, mode, 128, true);
    Bytes data = Base64DecodeStrict(StringToUtf8(encrypted));
    // Flipping one bit in the 12-byte nonce, in the first text byte at 13, or in the last tag byte
    // must each make authentication fail.
    for (std::size_t at : {std::size_t(0), std::size_t(13), data.size() - 1}) { // vector, text, tag
      Bytes tampered = data;
      tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
      const String message =
          failureOf([&] { utils.DecryptAESBase64(Base64EncodeText(tampered), kKey128, mode, 128, true); });
      EXPECT_TRUE(message.starts_with(u"Encryption error: ")) << StringToUtf8(message);
    }
  }
  // a CBC text decrypted with another key fails on its padding or gives other bytes, never the plaintext
  const String cbc = utils.EncryptAESBase64(u"segredo", kKey128, u"CBC", 128, true);
  const String otherKey = u"EBESExQVFhcYGRobHB0eHw==";
  // Either outcome is accepted: an error raised from the padding, or output that differs from the
  // plaintext.
  try {
    EXPECT_NE(utils.DecryptAESBase64(cbc, otherKey, u"CBC", 128, true), u"segredo");
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().starts_with(u"Encryption error: "));
  }
}

TEST(nvsGovMainUtilsCodingTest, AesChoicesAndTheirMessages) {
  // The bit count is checked before the mode, so XTS with 64 reports the bits. A key whose length
  // does not match the bit choice, or a 3-byte key, fails inside the cipher with the "Encryption
  // error: " prefix.
  TnvsGovMainUtils utils;
  const struct {
    String text, key, mode;
    int32_t bits;
    bool useIV;
    String message;
  } cases[] = {
      {u"x", kKey256, u"CBC", 256, false, u"Erro ao utilizar os 256 bits, valores aceitos: 128, 192 e 296."},
      {u"x", kKey128, u"XTS", 64, false, u"Erro ao utilizar os 64 bits, valores aceitos: 128, 192 e 296."},
      {u"x", kKey128, u"XTS", 128, false,
       u"Valor inválido no parâmetro \"aModoCrypto\", valores aceitos: ECB, CBC, CTR, CFB8, GCM, CCM, AEAD, "
       u"DEFAULT"},
      {u"x", kKey128, u"GCM", 128, false,
       u"Encryption error: o modo GCM/CCM exige um vetor de inicialização (aUseIV)"},
      {u"x", kKey128, u"CBC", 192, false, {}}, // the key is 16 bytes, the choice 24
      {u"x", u"YWJj", u"CBC", 128, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.mode + u" " + IntToStr(c.bits)));
    const String message = failureOf([&] { utils.EncryptAESBase64(c.text, c.key, c.mode, c.bits, c.useIV); });
    if (c.message.empty())
      EXPECT_TRUE(message.starts_with(u"Encryption error: ")) << StringToUtf8(message);
    else
      EXPECT_EQ(message, c.message);
  }
  // the same checks on the way back, and a vector longer than the data
  EXPECT_EQ(failureOf([&] { utils.DecryptAESBase64(u"AAAA", kKey128, u"CBC", 256, true); }),
            u"Erro ao utilizar os 256 bits, valores aceitos: 128, 192 e 296.");
  // "AAAA" decodes to 3 bytes, fewer than the 12-byte GCM nonce.
  EXPECT_EQ(failureOf([&] { utils.DecryptAESBase64(u"AAAA", kKey128, u"GCM", 128, true); }),
            u"Encryption error: o texto cifrado é mais curto que o vetor de inicialização");
}

TEST(nvsGovMainUtilsCodingTest, AesDecryptPassesTextThatIsNotBase64) {
  // Text that does not decode as strict base64 is returned as given, the padded "AAA===" included.
  TnvsGovMainUtils utils;
  for (const String text : {u"senha", u"abc", u"ab=c", u"ação", u"", u"AAA==="})
    EXPECT_EQ(utils.DecryptAESBase64(text, kKey128, u"CBC", 128, false), text) << StringToUtf8(text);
}

} // namespace
} // namespace nvs
