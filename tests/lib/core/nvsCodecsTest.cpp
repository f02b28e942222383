// The text codecs: gzip of texts checked against the system's gzip and zcat and the NF-e sample, the hashes,
// the xs:dateTime reader, the CPF and CNPJ check digits and the small text routines.
#include "lib/core/nvsCodecs.h"

#include "base/nvsExceptions.h"
#include "support/TempDir.h"
#include "ZeroGzip.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nvs {
namespace {

// Base name shared by the sample pair in the test data: the same name with ".xml" is the plain
// document and with ".gz" its gzip file.
const char kSampleName[] = "sped-common__11101284613439000180550010000004881093997017-nfe";

// Appends the extension to the base name, so ".gz" gives
// TestDataDir()/nfe-samples/<kSampleName>.gz.
std::filesystem::path samplePath(const std::string& aExtension) {
  return test::TestDataDir() / "nfe-samples" / (kSampleName + aExtension);
}

// Runs a shell command of the test's own making (paths inside a private temporary folder).
void run(const std::string& aCommand) {
  // std::system gives 0 only when the shell exits with status 0; the command is streamed into the
  // failure message so a broken command line can be read in the test log.
  ASSERT_EQ(std::system(aCommand.c_str()), 0) << aCommand;
}

// Text that compresses poorly: a simple generator over every cp1252 character.
String noisyText(std::size_t aLength) {
  String text;
  // A fixed seed makes the text the same on every run, so sizes and the odd/even outcome below do
  // not change between runs.
  uint32_t state = 12345;
  for (std::size_t i = 0; i < aLength; ++i) {
    // The arithmetic is on uint32_t, so the step wraps modulo 2^32 by the language's rules.
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 of the state choose one byte, and AnsiToString turns that one byte into its
    // cp1252 character, so each loop adds exactly one unit.
    text.push_back(AnsiToString(Bytes(1, static_cast<char>((state >> 16) & 0xFF)))[0]);
  }
  return text;
}

// The member ends with ISIZE; when the unpacked bytes do not, the count was odd and a zero byte follows it.
Bytes isizeOf(const String& aText) {
  // ISIZE counts the ANSI bytes, not the UTF-16 units, stored low byte first: 5000 bytes is 0x1388
  // and gives 88 13 00 00.
  const auto size = static_cast<uint32_t>(StringToAnsi(aText).size());
  return {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
          static_cast<char>((size >> 16) & 0xFF), static_cast<char>(size >> 24)};
}

// Packed text holds two bytes per unit, so a member of odd length unpacks with an extra zero byte
// at the end; its last four bytes are then not the ISIZE. Example: 21 bytes pack into 11 units,
// unpack to 22, and the final byte is the padding 0.
bool gzipByteCountIsOdd(const String& aPacked, const String& aText) {
  const Bytes bytes = UnpackBytes(aPacked);
  // Needs at least four bytes; a gzip member is always longer because its header alone is ten
  // bytes.
  return bytes.substr(bytes.size() - 4) != isizeOf(aText);
}

// Turns "throws EnvsException" into a string that can be compared whole. Any other exception type
// passes through and fails the calling test.
String gzipFailure(StringView aPacked) {
  try {
    GZipDecompressString(aPacked);
  } catch (const EnvsException& e) {
    return e.Message();
  }
  return u"(no failure)";
}

TEST(GZipString, RoundTripsTextsOfEverySize) {
  const struct {
    const char* name;
    String text;
  } cases[] = {
      {"empty", u""},
      {"one letter", u"a"},
      {"accents and the euro sign", u"Olá, ação, € e ç"},
      {"every cp1252 character", AnsiToString([] {
         // Starts at byte 1, so the text holds no NUL character.
         Bytes all;
         for (int b = 1; b < 256; ++b)
           all.push_back(static_cast<char>(b));
         return all;
       }())},
      {"compresses to more than 1000 bytes", noisyText(5000)},
      {"decompresses to far more than 1000 bytes", String(200000, u'x')},
  };
  // The two flags show that both the padded and the unpadded packing were exercised. Without them
  // the test could pass while only one layout was ever decompressed.
  bool sawOdd = false;
  bool sawEven = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const String packed = GZipCompressString(c.text);
    ASSERT_GE(packed.size(), 2u);
    // Low byte first: 1F then 8B pack into the unit 0x8B1F.
    EXPECT_EQ(packed[0], u'\x8B1F'); // ID1 ID2
    // CM 08 is the low byte and FLG 00 the high byte of the second unit.
    EXPECT_EQ(packed[1], u'\x0008'); // deflate, no flags
    (gzipByteCountIsOdd(packed, c.text) ? sawOdd : sawEven) = true;
    EXPECT_EQ(GZipDecompressString(packed), c.text);
  }
  EXPECT_TRUE(sawOdd);
  EXPECT_TRUE(sawEven);
}

TEST(GZipString, SystemZcatReadsWhatWeWrite) {
  test::TempDir dir;
  // The expected output is the ANSI form of this text, so each accented letter must come out of
  // zcat as one cp1252 byte.
  const String text = u"<NFe>Nota fiscal com acentuação: São Paulo</NFe>\r\n" + noisyText(3000);
  const String packed = GZipCompressString(text);
  // The raw bytes of the gzip member, which may end in the padding zero byte described above.
  Bytes member = UnpackBytes(packed);
  // An odd count leaves one zero byte in the last unit; zcat would call it trailing garbage.
  if (gzipByteCountIsOdd(packed, text))
    member.pop_back();
  test::WriteFileBytes(dir / "ours.gz", member);
  // Both paths are single-quoted so that the shell sees each one as a single word.
  run("zcat '" + (dir / "ours.gz").string() + "' > '" + (dir / "ours.txt").string() + "'");
  EXPECT_EQ(test::ReadFileBytes(dir / "ours.txt"), StringToAnsi(text));
}

TEST(GZipString, ReadsWhatSystemGzipWrites) {
  test::TempDir dir;
  const Bytes plain = StringToAnsi(u"Conteúdo lido de volta: " + noisyText(4000));
  test::WriteFileBytes(dir / "in.txt", plain);
  run("gzip -9 -c '" + (dir / "in.txt").string() + "' > '" + (dir / "in.gz").string() + "'");
  // The gzip -9 output can have either length. PackBytes then pads an odd length with a zero byte,
  // and the decompressor still has to return exactly the plain bytes.
  EXPECT_EQ(StringToAnsi(GZipDecompressString(PackBytes(test::ReadFileBytes(dir / "in.gz")))), plain);
}

TEST(GZipString, DecodesTheNfeSampleByteForByte) {
  // The sample carries a file name in its header (FNAME), as gzip writes it.
  const Bytes xml = test::ReadFileBytes(samplePath(".xml"));
  // Decompresses the real sample file. The expectation compares its ANSI form with the .xml file
  // byte for byte.
  const String text = GZipDecompressString(PackBytes(test::ReadFileBytes(samplePath(".gz"))));
  EXPECT_EQ(StringToAnsi(text), xml);
}

TEST(GZipString, BadInputFailsWithTheWrappedZlibResult) {
  const Bytes member = UnpackBytes(GZipCompressString(u"texto de teste para cortar"));
  Bytes corrupt = member;
  // The header is ten bytes long with no flags set, so index 12 falls inside the deflate data.
  corrupt[12] = static_cast<char>(0xFF);
  const struct {
    const char* name;
    String packed;
    int code;
  } cases[] = {
      {"empty text", u"", -5},
      {"trailer cut short", PackBytes(member.substr(0, member.size() - 6)), -5},
      {"not gzip", u"plain text", -3},
      {"corrupt deflate data", PackBytes(corrupt), -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected message is the outer decompression message, with the inner EnvsException's
    // class name and message embedded in it.
    EXPECT_EQ(gzipFailure(c.packed),
              Format(u"Erro durante descompactação de string gzip. Erro: EnvsException - Erro durante "
                     u"processamento gzip. Retorno da biblioteca ZLib: %d",
                     {c.code}));
  }
}

TEST(GZipString, AMemberThatInflatesPastTheCeilingFailsClearly) {
  // The member inflates to one byte more than kMaxInflatedBytes. The message gives that ceiling as
  // 67108864, which is 64 × 1024 × 1024.
  EXPECT_EQ(gzipFailure(PackBytes(test::GzipOfZeros(kMaxInflatedBytes + 1))),
            u"Erro durante descompactação de string gzip. Erro: EnvsException - O conteúdo descompactado passa "
            u"do limite de 67108864 bytes.");
}

// Zero and positive results pass without a throw; the negative code -2 throws with the code in its
// message.
TEST(GZipString, CheckZLibResultPassesOnlyNonNegativeCodes) {
  EXPECT_NO_THROW(CheckZLibResult(0));
  EXPECT_NO_THROW(CheckZLibResult(1));
  try {
    CheckZLibResult(-2);
    FAIL();
  } catch (const EnvsException& e) {
    EXPECT_EQ(e.Message(), u"Erro durante processamento gzip. Retorno da biblioteca ZLib: -2");
  }
}

TEST(PackedText, PutsTwoBytesInEachUnitLowByteFirst) {
  // Three bytes become two units, and the missing high byte of the second unit is zero.
  EXPECT_EQ(PackBytes(Bytes("\x1F\x8B\x08", 3)), String(u"\x8B1F\x0008"));
  // Unpacking always gives an even number of bytes, so the padding zero comes back as a fourth
  // byte.
  EXPECT_EQ(UnpackBytes(u"\x8B1F\x0008"), Bytes("\x1F\x8B\x08\x00", 4));
  EXPECT_EQ(PackBytes(""), u"");
}

TEST(Hex, WritesUpperCaseDigits) {
  // BytesToHexString separates the bytes with a space; BytesToHex below joins them with no
  // separator.
  EXPECT_EQ(BytesToHexString(Bytes("\x0A\xFF", 2)), u"0A FF");
  EXPECT_EQ(BytesToHexString(Bytes("\x00", 1)), u"00");
  EXPECT_EQ(BytesToHexString(""), u"");
  EXPECT_EQ(BytesToHex(Bytes("\x0A\xFF\x00\x9c", 4)), u"0AFF009C");
}

TEST(Hashes, ElfAndAdlerKnownAnswers) {
  EXPECT_EQ(ElfHash(u""), 0);
  // Worked value: 'A' gives 65, then 65 × 16 + 66 = 1106 for 'B'. No high nibble is set yet, so
  // nothing is folded back.
  EXPECT_EQ(ElfHash(u"AB"), 1106);
  EXPECT_EQ(ElfHash(u"CURRENT_USER_STORE"), 23487845);
  // Long texts fold the high nibble back in and stay below 2^28.
  const int32_t h = ElfHash(String(1000, u'\xFFFF'));
  EXPECT_GE(h, 0);
  EXPECT_LT(h, 1 << 28);
  // Adler-32 of "Wikipedia" is 0x11E60398, written in decimal.
  EXPECT_EQ(Adler32Text(u"Wikipedia"), u"300286872");
  // An empty text leaves a = 1 and b = 0, so the value is 1.
  EXPECT_EQ(Adler32Text(u""), u"1");
  // The cp1252 byte of "é", E9.
  EXPECT_EQ(Adler32Text(u"é"), u"15335658");
  // Values above 2^31 are unsigned.
  EXPECT_EQ(Adler32Text(String(16, u'\xFF')), u"2273841137");
}

// The fields of DateTimeParts are year, month, day, hour, minute, second and millisecond. A
// leading "-" and the zone are ignored, and a fraction is read as milliseconds: ".5" gives 500,
// ".05" gives 50 and ".1234567" is cut to 123.
TEST(ParseXsdDateTime, ReadsTheFieldsLeniently) {
  const struct {
    const char16_t* text;
    DateTimeParts parts;
  } cases[] = {
      {u"2024-02-29T23:59:59.999-03:00", {2024, 2, 29, 23, 59, 59, 999}},
      {u"2024-01-05", {2024, 1, 5, 0, 0, 0, 0}},
      {u"-2024-01-05T10:00:00Z", {2024, 1, 5, 10, 0, 0, 0}},
      {u"2024-01-05T10:00:00Z", {2024, 1, 5, 10, 0, 0, 0}},
      {u"2024-01-05T10:11:12.5", {2024, 1, 5, 10, 11, 12, 500}},
      {u"2024-01-05T10:11:12.05+01:00", {2024, 1, 5, 10, 11, 12, 50}},
      {u"2024-01-05T10:11:12.1234567", {2024, 1, 5, 10, 11, 12, 123}},
      {u"2024/01/05 10h11m12", {2024, 1, 5, 10, 11, 12, 0}},
      {u"0001-01-01T00:00:00", {1, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    // The result is checked against the encoded value, not against the separate fields.
    EXPECT_EQ(ParseXsdDateTime(c.text), EncodeDateTime(c.parts));
  }
}

TEST(ParseXsdDateTime, ValuesOutOfRangeRaiseTheFormatMessage) {
  const char16_t* cases[] = {u"2024-02-30T00:00:00",
                             u"2024-13-01",
                             u"2024-00-01",
                             u"2024-01-00",
                             u"2024-01-05T24:00:00",
                             u"2024-01-05T10:60:00",
                             u"2024-01-05T10:00:60",
                             u"10000-01-01",
                             u"99999999999-01-01",
                             u"",
                             u"T10:00:00"};
  for (const char16_t* text : cases) {
    SCOPED_TRACE(StringToUtf8(text));
    // Handlers are tried in order, so the more specific EnvsBaseException handler is listed before
    // the general one.
    try {
      ParseXsdDateTime(text);
      ADD_FAILURE() << "no failure";
    } catch (const EnvsBaseException&) {
      ADD_FAILURE() << "an own exception class";
    } catch (const Exception& e) {
      // The error must be the plain Exception class, carrying the fixed format message.
      EXPECT_EQ(String(e.ClassName()), u"Exception");
      EXPECT_EQ(e.Message(),
                u"aXsdDateTime não está no formato \"[-]YYYY-MM-DDThh:mm:ss.zzzzzzz[Z|(+|-)hh:mm]\".");
    }
  }
}

// Worked value for 529.982.247-25: the digits 529982247 weighted 10 down to 2 sum to 295, 295 mod
// 11 is 9, and 11 − 9 = 2. Adding that 2 and using weights 11 down to 2 gives 347, remainder 6, so
// the second digit is 5.
TEST(CPF, ChecksBothDigits) {
  const struct {
    const char16_t* cpf;
    bool valid;
  } cases[] = {
      {u"529.982.247-25", true},  {u"52998224725", true},
      {u"111.444.777-35", true},  {u"123.456.789-09", true},
      {u"000.000.001-91", true},  {u"529.982.247-26", false}, // last digit changed
      {u"529.982.247-15", false},                             // first check digit changed
      {u"111.111.111-11", false},                             // all equal although the digits fit the rule
      {u"00000000000", false},    {u"", false},
      {u"5299822472", false}, // too short: not valid rather than read past the end
      {u"529.982", false},        {u"52998224725\r\n", true}, // only the first eleven characters are judged
      {u"529982247251234", true}, {u"52998224725-", true},
      {u"5299822472X", false}, // a non-digit check position is only compared
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.cpf));
    EXPECT_EQ(IsValidCPF(c.cpf), c.valid);
  }
}

// A letter or a blank among the first nine digits does not answer false; the digit conversion
// raises EConvertError instead.
TEST(CPF, ANonDigitAmongTheFirstNineRaisesTheConversionError) {
  try {
    IsValidCPF(u"529.98A.247-25");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'A' is not a valid integer value");
  }
  EXPECT_THROW(IsValidCPF(u"529 982 247 25"), EConvertError);
}

// Only the digits are kept, and exactly fourteen of them are required; that is why the spaced
// "CNPJ: …" form is valid.
TEST(CNPJ, ChecksBothDigitsOverTheDigitsOnly) {
  const struct {
    const char16_t* cnpj;
    bool valid;
  } cases[] = {
      {u"11.222.333/0001-81", true},
      {u"11222333000181", true},
      {u"11.444.777/0001-61", true},
      {u"60.701.190/0001-04", true},
      {u"00.000.000/0001-91", true},
      {u"CNPJ: 11 222 333 0001 81", true},
      {u"11.222.333/0001-82", false},
      {u"11.222.333/0001-91", false},
      {u"11111111111111", false},
      {u"00000000000000", false},
      {u"1122233300018", false},   // thirteen digits
      {u"112223330001810", false}, // fifteen digits
      {u"", false},
      {u"12.ABC.345/01DE-35", false}, // letters are dropped, so the length is wrong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.cnpj));
    EXPECT_EQ(IsValidCNPJ(c.cnpj), c.valid);
  }
}

TEST(SmallRoutines, DigitsPaddingAndPositions) {
  EXPECT_TRUE(IsAllDigits(u"0123456789"));
  // An empty text is not all digits.
  EXPECT_FALSE(IsAllDigits(u""));
  EXPECT_FALSE(IsAllDigits(u"12 3"));
  EXPECT_FALSE(IsAllDigits(u"١٢")); // Arabic-Indic digits are not 0..9
  EXPECT_EQ(KeepOnlyChars(u"a1b2c3", u"abc"), u"abc");
  EXPECT_EQ(KeepOnlyChars(u"a1b2c3", u""), u"");
  EXPECT_EQ(PadLeftZeros(u"7", 3), u"007");
  // The padding never cuts a longer text, and a negative width leaves the text as it is.
  EXPECT_EQ(PadLeftZeros(u"1234", 3), u"1234");
  EXPECT_EQ(PadLeftZeros(u"", 2), u"00");
  EXPECT_EQ(PadLeftZeros(u"5", -1), u"5");
  EXPECT_EQ(WidePos(u"", u"abc"), 0);
  // Positions are 1-based, and 0 means not found or an empty needle.
  EXPECT_EQ(WidePos(u"c", u"abc"), 3);
  EXPECT_EQ(WidePos(u"x", u"abc"), 0);
  // The first match wins: "bc" also appears at 4.
  EXPECT_EQ(WidePos(u"bc", u"abcbc"), 2);
}

TEST(SmallRoutines, AccentRemoval) {
  // "ÿ" is kept, while the ordinal signs "º" and "ª" become "o" and "a".
  EXPECT_EQ(StripAccents(u"Ação, pão, MÃE, Über, nº 1ª, ÿ"), u"Acao, pao, MAE, Uber, no 1a, ÿ");
  EXPECT_EQ(StripAccentsDynamic(u"ação-x", u"TRUE"), u"acao-x");
  EXPECT_EQ(StripAccentsDynamic(u"ação-x", u"true"), u"acao-x");
  // With a list of characters, an accented one in the list is replaced by its plain letter and any
  // other listed character is removed; "ç" is not in the list and stays. An empty list changes
  // nothing.
  EXPECT_EQ(StripAccentsDynamic(u"ação-x", u"ã-"), u"açaox");
  EXPECT_EQ(StripAccentsDynamic(u"a.b-c", u".-"), u"abc");
  EXPECT_EQ(StripAccentsDynamic(u"ação", u""), u"ação");
}

TEST(SmallRoutines, GetParamValueTakesTheFirstMatchingLine) {
  // Lines may end in CR LF, CR or LF. The value is everything after the first "=", and a line
  // without "=" never matches.
  const String params = u"A=1\r\na=2\rX==1\nVazio=\nsem igual\n=anon";
  EXPECT_EQ(GetParamValue(params, u"A"), u"1");
  // Names are matched without regard to case, and the earlier line "A=1" wins over "a=2".
  EXPECT_EQ(GetParamValue(params, u"a"), u"1");
  EXPECT_EQ(GetParamValue(params, u"B"), u"");
  EXPECT_EQ(GetParamValue(params, u"X"), u"=1");
  EXPECT_EQ(GetParamValue(params, u"Vazio"), u"");
  EXPECT_EQ(GetParamValue(params, u"sem igual"), u"");
  // An empty name matches the line that starts with "=".
  EXPECT_EQ(GetParamValue(params, u""), u"anon");
  EXPECT_EQ(GetParamValue(u"", u"A"), u"");
}

} // namespace
} // namespace nvs

namespace nvs {
namespace {

TEST(SameDigestValue, ComparesTheSentDigestWithTheProtocolsDigVal) {
  const String procNFe =
      Utf8ToString(test::ReadFileBytes(test::TestDataDir() / "nfe-samples" / "sped-nfe__nfe_layout4_com_prot.xml"));
  const String protocol = u"<protNFe><infProt><digVal>Hwr3X8T6PR7EUzdSHZYeHpn14e4=</digVal></infProt></protNFe>";
  const String otherProtocol = u"<protNFe><infProt><digVal>AAAA</digVal></infProt></protNFe>";
  // The digest in the signed document must match the protocol's digVal exactly; a different digVal
  // answers false.
  EXPECT_TRUE(SameDigestValue(procNFe, protocol));
  EXPECT_FALSE(SameDigestValue(procNFe, otherProtocol));
  EXPECT_FALSE(SameDigestValue(u"<a/>", protocol));
  // When neither text holds a digest the result is true.
  EXPECT_TRUE(SameDigestValue(u"<a/>", u"<b/>"));
}

} // namespace
} // namespace nvs
