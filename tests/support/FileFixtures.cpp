// Writers for test pictures and archives. They use each library's plain API with its default error
// handling: a fixture that cannot be made is a broken test, not a case under test.
#include "support/FileFixtures.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>
#include <png.h>
#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace nvs::test {

// Row-major with index y * 2 + x, so (0,0) is red, (1,0) green, (0,1) blue and (1,1) white.
std::vector<Rgba> SamplePixels() { return {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}; }

Bytes MakeJpeg(JpegKind aKind) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and grows it as needed; it is released with free after the
  // compressor is destroyed.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 2;
  info.image_height = 2;
  // Gray takes 1 sample per pixel, CMYK 4 and RGB 3, matching the row layout filled below.
  info.input_components = aKind == JpegKind::Gray ? 1 : aKind == JpegKind::Cmyk ? 4 : 3;
  info.in_color_space = aKind == JpegKind::Gray ? JCS_GRAYSCALE : aKind == JpegKind::Cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  // jpeg_set_defaults picks subsampled chroma; forcing every factor to 1 keeps each component at
  // full resolution, so the 2 x 2 colours decode close to the samples.
  for (int i = 0; i < info.num_components; ++i)
    info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
  if (aKind == JpegKind::Cmyk)
    info.write_Adobe_marker = TRUE;
  jpeg_start_compress(&info, TRUE);
  const auto pixels = SamplePixels();
  for (int y = 0; y < 2; ++y) {
    // Eight bytes hold the widest row: 2 pixels of 4 components each.
    unsigned char row[8] = {};
    for (int x = 0; x < 2; ++x) {
      const Rgba& p = pixels[static_cast<size_t>(y * 2 + x)];
      if (aKind == JpegKind::Gray) {
        // Integer luma with weights 0.299, 0.587 and 0.114: red gives 76245 / 1000 = 76, green
        // 149, blue 29 and white 255.
        row[x] = static_cast<unsigned char>((p.r * 299 + p.g * 587 + p.b * 114) / 1000);
      } else if (aKind == JpegKind::Cmyk) {
        // Adobe's inverted CMYK with no black: each stored value is 255 minus the ink.
        row[x * 4] = p.r;
        row[x * 4 + 1] = p.g;
        row[x * 4 + 2] = p.b;
        row[x * 4 + 3] = 255;
      } else {
        row[x * 3] = p.r;
        row[x * 3 + 1] = p.g;
        row[x * 3 + 2] = p.b;
      }
    }
    JSAMPROW line = row;
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  // The bytes are copied out before the compressor and its buffer are released.
  Bytes out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

Bytes MakePng(PngKind aKind) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  const auto pixels = SamplePixels();
  std::vector<uint8_t> data;
  std::vector<uint8_t> colormap;
  switch (aKind) {
  case PngKind::Rgba:
    image.format = PNG_FORMAT_RGBA;
    for (const Rgba& p : pixels)
      data.insert(data.end(), {p.r, p.g, p.b, p.a});
    // Byte 15 is the alpha of the fourth pixel (3 * 4 + 3), the bottom-right one, set to 128.
    data[15] = 128;
    break;
  case PngKind::Gray:
    image.format = PNG_FORMAT_GRAY;
    data = {0, 85, 170, 255};
    break;
  case PngKind::Palette:
    // Four RGB colormap entries built from the sample pixels; each data byte is an index into
    // them.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 4;
    for (const Rgba& p : pixels)
      colormap.insert(colormap.end(), {p.r, p.g, p.b});
    data = {0, 1, 2, 3};
    break;
  case PngKind::Rgba16: {
    // Linear 16-bit components: libpng writes a 16-bit PNG with a linear gamma.
    image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
    std::vector<uint16_t> wide;
    for (const Rgba& p : pixels)
      wide.insert(wide.end(), {static_cast<uint16_t>(p.r * 257), static_cast<uint16_t>(p.g * 257),
                               static_cast<uint16_t>(p.b * 257), static_cast<uint16_t>(p.a * 257)});
    data.resize(wide.size() * 2);
    // data holds the 16-bit samples in host byte order, the form the simplified API reads for
    // linear formats.
    std::memcpy(data.data(), wide.data(), data.size());
    break;
  }
  }
  png_alloc_size_t size = 0;
  // With no output buffer libpng only stores the needed size in size; the second call then writes
  // into a buffer that large.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, data.data(), 0, colormap.empty() ? nullptr : colormap.data()))
    throw std::runtime_error(std::string("MakePng: ") + image.message);
  Bytes out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, data.data(), 0, colormap.empty() ? nullptr : colormap.data()))
    throw std::runtime_error(std::string("MakePng: ") + image.message);
  // After the second call size holds the bytes actually written.
  out.resize(size);
  return out;
}

void MakeZip(const std::filesystem::path& aPath, const std::vector<ZipEntry>& aEntries) {
  int error = 0;
  // ZIP_TRUNCATE replaces any archive already at aPath.
  zip_t* archive = zip_open(aPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive)
    throw std::runtime_error("MakeZip: cannot create " + aPath.string());
  for (const ZipEntry& entry : aEntries) {
    zip_int64_t index = -1;
    if (entry.isFolder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The buffer is not copied: libzip reads entry.content when zip_close writes the archive,
      // which happens while aEntries is still alive.
      zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0)
        zip_source_free(source);  // libzip took it only on success
    }
    if (index < 0)
      throw std::runtime_error("MakeZip: cannot add " + entry.name + ": " + zip_strerror(archive));
    if (entry.isLink)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(archive) != 0)
    throw std::runtime_error("MakeZip: cannot write " + aPath.string());
}

std::vector<std::string> ListFiles(const std::filesystem::path& aFolder) {
  std::vector<std::string> files;
  std::error_code error;
  // A missing folder gives an empty list instead of an error.
  if (!std::filesystem::exists(aFolder, error))
    return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(aFolder))
    if (entry.is_regular_file() || entry.is_symlink())
      files.push_back(entry.path().lexically_relative(aFolder).string());
  // Sorted by byte value, so the result does not depend on directory order.
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace nvs::test
