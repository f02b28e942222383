// The Base64-gzip decoder: the NF-e sample in MIME Base64, headers with every optional field, saving to a
// file, and bad input that must fail without touching the file.
#include "lib/core/nvsBase64Gz.h"

#include "base/nvsBase64.h"
#include "base/nvsExceptions.h"
#include "lib/core/nvsCodecs.h"
#include "support/TempDir.h"
#include "ZeroGzip.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>

namespace nvs {
namespace {

const char kSample[] = "sped-common__11101284613439000180550010000004881093997017-nfe";

Bytes sampleBytes(const std::string& aExtension) {
  return test::ReadFileBytes(test::TestDataDir() / "nfe-samples" / (kSample + aExtension));
}

String ascii(const Bytes& aBytes) {
  return String(aBytes.begin(), aBytes.end());
}

Bytes littleEndian(uint32_t aValue, int aBytes) {
  Bytes out;
  for (int i = 0; i < aBytes; ++i)
    out.push_back(static_cast<char>((aValue >> (8 * i)) & 0xFF));
  return out;
}

Bytes rawDeflate(const Bytes& aPlain) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&s, aPlain.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aPlain.data()));
  s.avail_in = static_cast<uInt>(aPlain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

uint32_t crcOf(const Bytes& aPlain) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(aPlain.data()), static_cast<uInt>(aPlain.size())));
}

// A gzip member built by hand, with whichever optional header fields aFlags names.
Bytes gzipMember(const Bytes& aPlain, unsigned char aFlags = 0) {
  Bytes member{'\x1F', '\x8B', '\x08', static_cast<char>(aFlags), 0, 0, 0, 0, 0, '\x03'};
  if (aFlags & 0x04) {
    const Bytes extra("AB\x04\x00xyzw", 8);
    member += littleEndian(static_cast<uint32_t>(extra.size()), 2) + extra;
  }
  if (aFlags & 0x08)
    member += Bytes("nota.xml") + '\0';
  if (aFlags & 0x10)
    member += Bytes("comentário \xE9") + '\0';
  if (aFlags & 0x02)
    member += littleEndian(crcOf(member) & 0xFFFF, 2);
  return member + rawDeflate(aPlain) + littleEndian(crcOf(aPlain), 4) +
         littleEndian(static_cast<uint32_t>(aPlain.size()), 4);
}

String decompress(StringView aSource, bool aUseBase64 = true, const String& aFileName = u"") {
  TnvsBase64Gz decoder;
  decoder.SetUseBase64(aUseBase64);
  decoder.SetFileName(aFileName);
  return decoder.Decompress(aSource);
}

TEST(Base64Gz, DefaultsAreBase64AndNoFile) {
  const TnvsBase64Gz decoder;
  EXPECT_TRUE(decoder.UseBase64());
  EXPECT_EQ(decoder.FileName(), u"");
}

TEST(Base64Gz, DecodesTheKnownAnswer) {
  EXPECT_EQ(decompress(u"H4sIAAAAAAACA/PPObxQIbc0LyVf4fByAJpsbhwNAAAA"), u"Olá mundo ç");
}

TEST(Base64Gz, DecodesTheNfeSampleInMimeLinesAndSavesItByteForByte) {
  const Bytes gz = sampleBytes(".gz");
  const Bytes xml = sampleBytes(".xml");
  test::TempDir dir;
  const String target = Utf8ToString((dir / "nota.xml").string());
  for (const Base64Layout layout : {Base64Layout::OneLine, Base64Layout::MimeLines}) {
    SCOPED_TRACE(layout == Base64Layout::OneLine ? "one line" : "76-character lines");
    EXPECT_EQ(decompress(Base64EncodeText(gz, layout), true, target), Utf8ToString(xml));
    EXPECT_EQ(test::ReadFileBytes(dir / "nota.xml"), xml);
  }
}

TEST(Base64Gz, WithoutBase64TakesTheTextsCp1252Bytes) {
  const Bytes gz = sampleBytes(".gz");
  EXPECT_EQ(decompress(AnsiToString(gz), false), Utf8ToString(sampleBytes(".xml")));
}

TEST(Base64Gz, SkipsEveryOptionalHeaderField) {
  const Bytes plain = "<a>Conteúdo</a>";
  for (const unsigned char flags : {0x00, 0x02, 0x04, 0x08, 0x10, 0x1E}) {
    SCOPED_TRACE(static_cast<int>(flags));
    EXPECT_EQ(InflateGZipStream(gzipMember(plain, flags)), plain);
  }
}

TEST(Base64Gz, ReadsOnlyTheFirstMemberAndIgnoresWhatFollowsIt) {
  EXPECT_EQ(InflateGZipStream(gzipMember("um") + gzipMember("dois")), "um");
  EXPECT_EQ(InflateGZipStream(gzipMember("um") + Bytes(3, '\0')), "um");
  // Compressed data that ended properly with its trailer missing is whole.
  const Bytes member = gzipMember("um");
  EXPECT_EQ(InflateGZipStream(member.substr(0, member.size() - 8)), "um");
}

TEST(Base64Gz, LargeOutputGrowsPastTheFirstBuffer) {
  const Bytes plain(300000, 'z');
  EXPECT_EQ(InflateGZipStream(gzipMember(plain)), plain);
}

// The output is decoded a block at a time: a character or a broken sequence cut by a block boundary reads
// as it reads in the whole text.
TEST(Base64Gz, SequencesCutByABlockBoundaryDecodeAsInTheWholeText) {
  const Bytes pattern = "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xE9\xE2\x82z\xF0\x9F"; // 17 bytes
  test::TempDir dir;
  const String target = dir.text() + u"nota.xml";
  for (std::size_t shift = 0; shift < pattern.size(); ++shift) {
    SCOPED_TRACE(shift);
    Bytes plain(shift, 'x');
    while (plain.size() < 140000)
      plain += pattern;
    EXPECT_EQ(decompress(ascii(Base64Encode(gzipMember(plain))), true, target), Utf8ToString(plain));
    EXPECT_EQ(test::ReadFileBytes(dir / "nota.xml"), plain);
  }
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A member of 256 KB that inflates to 256 MiB: the decoder stops at the ceiling, keeps the file as it was
// and never holds more than the ceiling's text (the whole output once took 1.3 GB).
TEST(Base64Gz, ABombStopsAtTheCeilingWithinBoundedMemory) {
  const String bomb = ascii(Base64Encode(test::GzipOfZeros(std::size_t{256} << 20)));
  test::TempDir dir;
  const auto target = dir / "nota.xml";
  test::WriteFileBytes(target, "<nota>boa</nota>");
  const long before = peakRssKiB();
  try {
    decompress(bomb, true, Utf8ToString(target.string()));
    ADD_FAILURE() << "no failure";
  } catch (const EnvsException& e) {
    EXPECT_EQ(e.Message(), u"O conteúdo descompactado passa do limite de 67108864 bytes.");
  }
  // The ceiling's text is 128 MiB, twice that while it last grows; AddressSanitizer keeps up to 256 MiB of
  // freed blocks in quarantine on top. The whole output as bytes and as text would be well over 1 GiB.
  const long grownMiB = (peakRssKiB() - before) / 1024;
  std::printf("peak resident memory grew by %ld MiB\n", grownMiB);
  EXPECT_LT(grownMiB, 600);
  EXPECT_EQ(test::ReadFileBytes(target), "<nota>boa</nota>");
}

TEST(Base64Gz, InflatesUpToTheCeilingAndNotAByteMore) {
  EXPECT_EQ(InflateGZipStream(test::GzipOfZeros(kMaxInflatedBytes)).size(), kMaxInflatedBytes);
  try {
    InflateGZipStream(test::GzipOfZeros(kMaxInflatedBytes + 1));
    ADD_FAILURE() << "no failure";
  } catch (const EnvsException& e) {
    EXPECT_EQ(e.Message(), u"O conteúdo descompactado passa do limite de 67108864 bytes.");
  }
}

TEST(Base64Gz, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(decompress(ascii(Base64Encode(gzipMember("a\xE9z")))), u"a\uFFFDz");
}

TEST(Base64Gz, BlankFileNameWritesNothingAndTheNameIsUsedUntrimmed) {
  test::TempDir dir;
  const Bytes member = gzipMember("conteúdo");
  EXPECT_EQ(decompress(ascii(Base64Encode(member)), true, u"   "), u"conteúdo");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  const String spaced = dir.text() + u"saida.xml ";
  decompress(ascii(Base64Encode(member)), true, spaced);
  EXPECT_EQ(test::ReadFileBytes(dir / "saida.xml "), "conteúdo");

  // An empty member makes an empty file.
  decompress(ascii(Base64Encode(gzipMember(""))), true, spaced);
  EXPECT_EQ(test::ReadFileBytes(dir / "saida.xml "), "");
}

TEST(Base64Gz, BadInputFailsClearlyAndLeavesTheFileAlone) {
  const Bytes good = gzipMember("documento completo, com mais texto para cortar no meio");
  Bytes badCrc = good;
  badCrc[badCrc.size() - 8] ^= 1;
  Bytes badSize = good;
  badSize[badSize.size() - 1] ^= 1;
  Bytes corrupt = good;
  corrupt[10] = static_cast<char>(0xFF);
  Bytes notDeflate = good;
  notDeflate[2] = 7;
  const struct {
    const char* name;
    Bytes gzip;
  } cases[] = {
      {"empty", ""},
      {"plain text, not gzip", "isto não é gzip, apenas texto"},
      {"shorter than a header", good.substr(0, 9)},
      {"header only", good.substr(0, 10)},
      {"method is not deflate", notDeflate},
      {"file name never ends", gzipMember("x", 0x08).substr(0, 15)},
      {"extra field longer than the data", Bytes("\x1F\x8B\x08\x04\0\0\0\0\0\x03\xFF\x00"
                                                 "ab",
                                                 14)},
      {"cut inside the compressed data", good.substr(0, good.size() / 2)},
      {"corrupt compressed data", corrupt},
      {"CRC-32 does not match", badCrc},
      {"size does not match", badSize},
  };
  test::TempDir dir;
  const auto target = dir / "nota.xml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(target, "<nota>boa</nota>");
    try {
      decompress(ascii(Base64Encode(c.gzip)), true, Utf8ToString(target.string()));
      ADD_FAILURE() << "no failure";
    } catch (const EnvsException& e) {
      EXPECT_EQ(e.Message(), u"Conteúdo gzip inválido ou incompleto.");
    }
    EXPECT_EQ(test::ReadFileBytes(target), "<nota>boa</nota>");
  }
  // Text that is not Base64 decodes to bytes that are not gzip.
  EXPECT_THROW(decompress(u"!!! nada de base64 aqui ???"), EnvsException);
}

TEST(Base64Gz, AFolderThatDoesNotExistRaisesTheFileError) {
  test::TempDir dir;
  const String target = dir.text() + u"falta/nota.xml";
  try {
    decompress(ascii(Base64Encode(gzipMember("x"))), true, target);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), u"Cannot create file \"" + target + u"\". No such file or directory");
  }
}

} // namespace
} // namespace nvs
