// A gzip member of many zero bytes, made a block at a time: a small input that inflates to as much as asked,
// for the tests of the inflation ceiling.
#pragma once

#include "base/nvsText.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace nvs::test {

inline Bytes GzipOfZeros(std::size_t aSize) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 1, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const Bytes zeros(std::size_t{1} << 20, '\0');
  Bytes out;
  char block[65536];
  std::size_t left = aSize;
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    const std::size_t piece = std::min(left, zeros.size());
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    s.avail_in = static_cast<uInt>(piece);
    left -= piece;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      s.next_out = reinterpret_cast<Bytef*>(block);
      s.avail_out = sizeof block;
      code = deflate(&s, flush);
      out.append(block, sizeof block - s.avail_out);
    } while (s.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
  }
  deflateEnd(&s);
  return out;
}

} // namespace nvs::test
