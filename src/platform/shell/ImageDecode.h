// JPEG and PNG decoding into a Bitmap, with failures reported as errors: a damaged picture must never take
// the host process down (libjpeg's default error handler would end it).
#pragma once

#include "platform/shell/Bitmap.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nvs::platform::shell {

enum class ImageErrorKind {
  Io,           // the file cannot be read
  WrongFormat,  // not a picture of the asked format
  Corrupt,      // damaged or truncated data
  TooLarge,     // more pixels than a picture the system shows can sensibly have
};

class ImageError : public std::runtime_error {
public:
  ImageError(ImageErrorKind aKind, const std::string& aDetail) : std::runtime_error(aDetail), kind_(aKind) {}
  ImageErrorKind kind() const noexcept { return kind_; }

private:
  ImageErrorKind kind_;
};

/// The largest picture decoded, in pixels (256 MiB of RGBA).
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;

/// Decodes a baseline or progressive JPEG; grayscale, CMYK and YCCK pictures become RGB, alpha is opaque.
Bitmap DecodeJpeg(std::string_view aData);
/// Decodes a PNG of any colour type and depth into 8-bit RGBA (palette, gray and 16-bit expanded).
Bitmap DecodePng(std::string_view aData);

Bitmap LoadJpegFile(const std::filesystem::path& aPath);
Bitmap LoadPngFile(const std::filesystem::path& aPath);

} // namespace nvs::platform::shell
