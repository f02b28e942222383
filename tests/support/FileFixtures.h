// Small picture and archive files made at test time: JPEGs written with libjpeg, PNGs with libpng, ZIP
// archives with libzip, including the malformed and hostile shapes the readers must refuse.
#pragma once

#include "base/nvsText.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nvs::test {

/// One RGBA pixel.
struct Rgba {
  uint8_t r, g, b, a;
};

/// The 2 x 2 picture the fixtures draw: red, green / blue, white (opaque).
std::vector<Rgba> SamplePixels();

enum class JpegKind { Rgb, Gray, Cmyk };
/// A JPEG of SamplePixels (gray: their luma; CMYK: the Adobe inverted form), quality 100, no subsampling.
Bytes MakeJpeg(JpegKind aKind = JpegKind::Rgb);

enum class PngKind { Rgba, Gray, Palette, Rgba16 };
/// A PNG of SamplePixels (the bottom-right pixel half transparent for Rgba and Rgba16).
Bytes MakePng(PngKind aKind = PngKind::Rgba);

struct ZipEntry {
  std::string name;        // stored as given, "\", ".." and absolute names included
  std::string content;     // a link entry's content is its target
  bool isLink = false;     // stored with a Unix symbolic-link mode
  bool isFolder = false;   // a folder entry (the name should end in "/")
};
/// Writes an archive holding the entries in order.
void MakeZip(const std::filesystem::path& aPath, const std::vector<ZipEntry>& aEntries);

/// Every regular file below aFolder, relative to it, sorted ("a/b.txt").
std::vector<std::string> ListFiles(const std::filesystem::path& aFolder);

} // namespace nvs::test
