// JPEG and PNG decoding: every colour layout the loaders promise, and damaged or mislabelled files
// reported as errors instead of ending the process.
#include "platform/shell/ImageDecode.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nvs::platform::shell {
namespace {

using test::JpegKind;
using test::PngKind;
using test::Rgba;

// JPEG is lossy: allow a small difference per channel.
void expectPixels(const Bitmap& aBitmap, const std::vector<Rgba>& aExpected, int aTolerance) {
  // Every fixture is 2x2 pixels at 4 bytes each, giving 16 bytes in RGBA order.
  ASSERT_EQ(aBitmap.width, 2u);
  ASSERT_EQ(aBitmap.height, 2u);
  ASSERT_EQ(aBitmap.pixels.size(), 16u);
  for (size_t i = 0; i < aExpected.size(); ++i) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    // Pixel i starts at byte i * 4.
    const uint8_t* p = &aBitmap.pixels[i * 4];
    EXPECT_NEAR(p[0], aExpected[i].r, aTolerance);
    EXPECT_NEAR(p[1], aExpected[i].g, aTolerance);
    EXPECT_NEAR(p[2], aExpected[i].b, aTolerance);
    // Alpha is compared exactly, even for JPEG, where the decoder must output 255 for every pixel.
    EXPECT_EQ(p[3], aExpected[i].a);
  }
}

// Builds opaque gray pixels, with red, green and blue all set to the same value.
std::vector<Rgba> grays(std::initializer_list<uint8_t> aValues) {
  std::vector<Rgba> out;
  for (uint8_t v : aValues)
    out.push_back({v, v, v, 255});
  return out;
}

TEST(DecodeJpeg, GivesRgbaForColourGrayAndCmykPictures) {
  expectPixels(DecodeJpeg(test::MakeJpeg(JpegKind::Rgb)), test::SamplePixels(), 12);
  // The gray JPEG gets a tolerance of 3 instead of 12, since only one channel is encoded.
  expectPixels(DecodeJpeg(test::MakeJpeg(JpegKind::Gray)), grays({76, 149, 29, 255}), 3);
  // CMYK must come back as the same RGB sample pixels, within the colour tolerance.
  expectPixels(DecodeJpeg(test::MakeJpeg(JpegKind::Cmyk)), test::SamplePixels(), 12);
}

TEST(DecodePng, ExpandsEveryLayoutToRgba8) {
  std::vector<Rgba> translucent = test::SamplePixels();
  // Only the fourth pixel is translucent. PNG is lossless, so every check below uses tolerance 0.
  translucent[3].a = 128;
  expectPixels(DecodePng(test::MakePng(PngKind::Rgba)), translucent, 0);
  expectPixels(DecodePng(test::MakePng(PngKind::Gray)), grays({0, 85, 170, 255}), 0);
  expectPixels(DecodePng(test::MakePng(PngKind::Palette)), test::SamplePixels(), 0);
  // 16-bit channels must reduce to the same 8-bit values as the other layouts.
  expectPixels(DecodePng(test::MakePng(PngKind::Rgba16)), test::SamplePixels(), 0);
}

TEST(ImageDecode, ReportsDamagedAndMislabelledFiles) {
  const Bytes jpeg = test::MakeJpeg();
  const Bytes png = test::MakePng();
  Bytes badCrc = png;
  // XOR with 0x7F flips seven bits of one byte in the compressed data, so that chunk's CRC no
  // longer matches.
  badCrc[badCrc.size() - 20] = static_cast<char>(badCrc[badCrc.size() - 20] ^ 0x7F);  // inside IDAT
  // FF D8 is the JPEG start-of-image marker. The filler bytes after it form no valid marker
  // segment.
  Bytes jpegGarbage = "\xFF\xD8" + Bytes(200, '\x13');

  struct Case {
    const char* label;
    Bytes data;
    bool asPng;
    ImageErrorKind kind;
  };
  // A file that starts like the expected format but is broken must be Corrupt. Another format's
  // signature, plain text or empty input must be WrongFormat.
  const std::vector<Case> cases = {
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2), false, ImageErrorKind::Corrupt},
      {"jpeg without its end", jpeg.substr(0, jpeg.size() - 2), false, ImageErrorKind::Corrupt},
      {"jpeg header only", jpeg.substr(0, 20), false, ImageErrorKind::Corrupt},
      {"jpeg marker then garbage", jpegGarbage, false, ImageErrorKind::Corrupt},
      {"png as jpeg", png, false, ImageErrorKind::WrongFormat},
      {"empty as jpeg", "", false, ImageErrorKind::WrongFormat},
      {"png cut in half", png.substr(0, png.size() / 2), true, ImageErrorKind::Corrupt},
      {"png signature only", png.substr(0, 8), true, ImageErrorKind::Corrupt},
      {"png with a bad checksum", badCrc, true, ImageErrorKind::Corrupt},
      {"jpeg as png", jpeg, true, ImageErrorKind::WrongFormat},
      {"text as png", "just some text, long enough", true, ImageErrorKind::WrongFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      // The decoded result is discarded; only whether an ImageError is thrown matters.
      c.asPng ? DecodePng(c.data) : DecodeJpeg(c.data);
      // Reaching this line means a damaged input decoded. An exception other than ImageError
      // leaves the loop and fails the test.
      ADD_FAILURE() << "decoded";
    } catch (const ImageError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
}

TEST(ImageDecode, LoadsFilesAndReportsMissingOnes) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "logo.jpg", test::MakeJpeg());
  test::WriteFileBytes(dir / "logo.png", test::MakePng());
  // The file loaders read and decode, so the fixtures' 2x2 size shows up in the result.
  EXPECT_EQ(LoadJpegFile(dir / "logo.jpg").width, 2u);
  EXPECT_EQ(LoadPngFile(dir / "logo.png").height, 2u);
  try {
    LoadPngFile(dir / "missing.png");
    ADD_FAILURE() << "loaded";
  } catch (const ImageError& e) {
    // A missing file must report Io, which is kept apart from Corrupt and WrongFormat.
    EXPECT_EQ(e.kind(), ImageErrorKind::Io);
  }
}

} // namespace
} // namespace nvs::platform::shell
