// The picture type the image loaders fill and the report layer draws: plain RGBA pixels, no toolkit.
// The report layer turns it into a cairo surface (premultiplying as cairo wants).
#pragma once

#include <cstdint>
#include <vector>

namespace nvs::platform::shell {

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  /// width * height pixels, rows top to bottom, 4 bytes each: red, green, blue, alpha (not premultiplied).
  std::vector<uint8_t> pixels;

  bool empty() const { return width == 0 || height == 0; }
};

} // namespace nvs::platform::shell
