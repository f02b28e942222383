// JPEG over libjpeg-turbo and PNG over libpng's simplified API. libjpeg reports errors by longjmp, so
// every libjpeg call runs inside a small function whose frame holds only trivial locals, and the error
// becomes an exception only after that function has returned: no C++ frame is ever jumped over.
#include "platform/shell/ImageDecode.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace nvs::platform::shell {

namespace {

// Everything libjpeg touches, in one plain struct so that the jumping functions need no locals of their own.
struct JpegErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg only knows this part
  std::jmp_buf jump;
  bool truncated;
  char message[JMSG_LENGTH_MAX];
};

struct JpegDecoder {
  jpeg_decompress_struct info;
  JpegErrorManager error;
  const unsigned char* data;
  unsigned long size;
  bool created;
};

[[noreturn]] void jpegErrorExit(j_common_ptr aInfo) {
  auto* error = reinterpret_cast<JpegErrorManager*>(aInfo->err);
  (*aInfo->err->format_message)(aInfo, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings are kept out of stderr. Running out of data is only a warning to libjpeg (it pads the picture
// with grey); here it marks the picture as damaged.
void jpegEmitMessage(j_common_ptr aInfo, int aLevel) {
  if (aLevel >= 0)
    return;
  auto* error = reinterpret_cast<JpegErrorManager*>(aInfo->err);
  ++aInfo->err->num_warnings;
  if (aInfo->err->msg_code == JWRN_JPEG_EOF)
    error->truncated = true;
}

// Reads the header and starts decompression. Only trivial locals: libjpeg may longjmp back here.
bool jpegStart(JpegDecoder* aDecoder) {
  if (setjmp(aDecoder->error.jump))
    return false;
  aDecoder->created = true;
  jpeg_create_decompress(&aDecoder->info);
  jpeg_mem_src(&aDecoder->info, aDecoder->data, aDecoder->size);
  if (jpeg_read_header(&aDecoder->info, TRUE) != JPEG_HEADER_OK)
    return false;
  const J_COLOR_SPACE source = aDecoder->info.jpeg_color_space;
  aDecoder->info.out_color_space = source == JCS_CMYK || source == JCS_YCCK ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(&aDecoder->info);
  return true;
}

bool jpegBeginOutput(JpegDecoder* aDecoder) {
  if (setjmp(aDecoder->error.jump))
    return false;
  jpeg_start_decompress(&aDecoder->info);
  return true;
}

// Decodes every row into aPixels (4 bytes a pixel). Only trivial locals: libjpeg may longjmp back here.
bool jpegReadRows(JpegDecoder* aDecoder, unsigned char* aPixels, size_t aStride) {
  if (setjmp(aDecoder->error.jump))
    return false;
  while (aDecoder->info.output_scanline < aDecoder->info.output_height) {
    JSAMPROW row = aPixels + aDecoder->info.output_scanline * aStride;
    if (jpeg_read_scanlines(&aDecoder->info, &row, 1) != 1)
      return false;
  }
  jpeg_finish_decompress(&aDecoder->info);
  return true;
}

class JpegDecoderGuard {
public:
  explicit JpegDecoderGuard(JpegDecoder* aDecoder) : decoder_(aDecoder) {}
  ~JpegDecoderGuard() {
    if (decoder_->created)
      jpeg_destroy_decompress(&decoder_->info);  // frees libjpeg's pools; never reaches the error exit
  }
  JpegDecoderGuard(const JpegDecoderGuard&) = delete;
  JpegDecoderGuard& operator=(const JpegDecoderGuard&) = delete;

private:
  JpegDecoder* decoder_;
};

[[noreturn]] void jpegFailed(const JpegDecoder& aDecoder, const char* aStage) {
  const char* detail = aDecoder.error.message[0] ? aDecoder.error.message : "decoding stopped";
  throw ImageError(ImageErrorKind::Corrupt, std::string("JPEG ") + aStage + ": " + detail);
}

void checkSize(uint64_t aWidth, uint64_t aHeight) {
  if (aWidth == 0 || aHeight == 0)
    throw ImageError(ImageErrorKind::Corrupt, "picture without pixels");
  if (aWidth * aHeight > kMaxImagePixels)
    throw ImageError(ImageErrorKind::TooLarge, "picture too large");
}

// Adobe writes CMYK JPEGs inverted (0 = full ink); others store plain ink amounts.
void cmykToRgba(std::vector<uint8_t>& aPixels, bool aInverted) {
  for (size_t i = 0; i + 3 < aPixels.size(); i += 4) {
    unsigned c = aPixels[i], m = aPixels[i + 1], y = aPixels[i + 2], k = aPixels[i + 3];
    if (!aInverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    aPixels[i] = static_cast<uint8_t>(c * k / 255);
    aPixels[i + 1] = static_cast<uint8_t>(m * k / 255);
    aPixels[i + 2] = static_cast<uint8_t>(y * k / 255);
    aPixels[i + 3] = 255;
  }
}

std::string readWholeFile(const std::filesystem::path& aPath) {
  std::ifstream file(aPath, std::ios::binary);
  if (!file)
    throw ImageError(ImageErrorKind::Io, "cannot open " + aPath.string());
  std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
    throw ImageError(ImageErrorKind::Io, "cannot read " + aPath.string());
  return data;
}

struct PngImageGuard {
  png_image* image;
  ~PngImageGuard() { png_image_free(image); }  // harmless after libpng has freed it on an error
};

} // namespace

Bitmap DecodeJpeg(std::string_view aData) {
  if (aData.size() < 3 || static_cast<unsigned char>(aData[0]) != 0xFF || static_cast<unsigned char>(aData[1]) != 0xD8)
    throw ImageError(ImageErrorKind::WrongFormat, "not a JPEG file");
  // Zero-initialised, so that destroying it after a failed create is safe.
  auto decoder = std::make_unique<JpegDecoder>();
  decoder->info.err = jpeg_std_error(&decoder->error.pub);
  decoder->error.pub.error_exit = &jpegErrorExit;
  decoder->error.pub.emit_message = &jpegEmitMessage;
  decoder->data = reinterpret_cast<const unsigned char*>(aData.data());
  decoder->size = static_cast<unsigned long>(aData.size());
  JpegDecoderGuard guard(decoder.get());

  if (!jpegStart(decoder.get()))
    jpegFailed(*decoder, "header");
  checkSize(decoder->info.output_width, decoder->info.output_height);
  if (!jpegBeginOutput(decoder.get()))
    jpegFailed(*decoder, "start");
  if (decoder->info.output_components != 4)
    throw ImageError(ImageErrorKind::Corrupt, "JPEG: unexpected colour layout");
  Bitmap bitmap;
  bitmap.width = decoder->info.output_width;
  bitmap.height = decoder->info.output_height;
  const size_t stride = size_t{bitmap.width} * 4;
  bitmap.pixels.resize(stride * bitmap.height);
  if (!jpegReadRows(decoder.get(), bitmap.pixels.data(), stride))
    jpegFailed(*decoder, "data");
  if (decoder->error.truncated)
    throw ImageError(ImageErrorKind::Corrupt, "JPEG data: premature end of file");
  if (decoder->info.out_color_space == JCS_CMYK)
    cmykToRgba(bitmap.pixels, decoder->info.saw_Adobe_marker);
  return bitmap;
}

Bitmap DecodePng(std::string_view aData) {
  if (aData.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(aData.data()), 0, 8) != 0)
    throw ImageError(ImageErrorKind::WrongFormat, "not a PNG file");
  // The simplified API keeps libpng's longjmp inside libpng and its messages out of stderr.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  PngImageGuard guard{&image};
  if (!png_image_begin_read_from_memory(&image, aData.data(), aData.size()))
    throw ImageError(ImageErrorKind::Corrupt, std::string("PNG header: ") + image.message);
  checkSize(image.width, image.height);
  image.format = PNG_FORMAT_RGBA;
  Bitmap bitmap;
  bitmap.width = image.width;
  bitmap.height = image.height;
  bitmap.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bitmap.pixels.data(), 0, nullptr))
    throw ImageError(ImageErrorKind::Corrupt, std::string("PNG data: ") + image.message);
  return bitmap;
}

Bitmap LoadJpegFile(const std::filesystem::path& aPath) { return DecodeJpeg(readWholeFile(aPath)); }

Bitmap LoadPngFile(const std::filesystem::path& aPath) { return DecodePng(readWholeFile(aPath)); }

} // namespace nvs::platform::shell
