// Owners of zlib's deflate and inflate streams, and the loop that runs one over a whole input, handing the
// output on block by block: shared by the gzip text routines and the Base64-gzip decoder.
#pragma once

#include "base/nvsText.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace nvs::detail {

/// A z_stream that ends itself, and only when its init succeeded.
class ZStream {
public:
  enum class Kind { Deflate, Inflate };

  explicit ZStream(Kind aKind) : kind_(aKind) {}
  ~ZStream() { end(); }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  /// deflateInit2 with the given parameters; returns zlib's result.
  int initDeflate(int aLevel, int aWindowBits, int aMemLevel, int aStrategy) {
    const int result = deflateInit2(&stream_, aLevel, Z_DEFLATED, aWindowBits, aMemLevel, aStrategy);
    initialised_ = result == Z_OK;
    return result;
  }
  /// inflateInit2 with the given window bits (31: gzip wrapper only; -15: raw deflate).
  int initInflate(int aWindowBits) {
    const int result = inflateInit2(&stream_, aWindowBits);
    initialised_ = result == Z_OK;
    return result;
  }
  /// Ends the stream now; returns zlib's result (Z_OK when there was nothing to end).
  int end() {
    if (!initialised_)
      return Z_OK;
    initialised_ = false;
    return kind_ == Kind::Deflate ? deflateEnd(&stream_) : inflateEnd(&stream_);
  }

  z_stream& get() { return stream_; }

private:
  Kind kind_;
  z_stream stream_{};
  bool initialised_ = false;
};

/// What ended a run of RunZStream.
struct ZRunResult {
  /// The last zlib result: Z_STREAM_END on success.
  int code = Z_OK;
  /// Input bytes that the stream did not consume (after the end of a compressed stream).
  std::size_t unusedInput = 0;
};

/// Feeds aInput to an initialised stream (the whole of it, finishing on the last piece) and hands what it
/// produces to aSink, one block of at most aBlock bytes at a time, so that only one block is held here. Stops
/// at the stream's end or at the first result that is neither progress nor a full output block: a negative
/// zlib code, or Z_BUF_ERROR with room left, which means that input ran out. aSink may throw to stop the run;
/// zlib is not on the stack when it is called.
template <class Sink>
ZRunResult StreamZ(ZStream& aStream, ZStream::Kind aKind, BytesView aInput, std::size_t aBlock, Sink&& aSink) {
  z_stream& s = aStream.get();
  // zlib counts in uInt; larger inputs are fed in pieces.
  constexpr std::size_t kMaxPiece = UINT_MAX;
  const std::size_t blockSize = std::min(aBlock, kMaxPiece);
  Bytes block(blockSize, '\0');
  std::size_t fed = 0;
  for (;;) {
    if (s.avail_in == 0 && fed < aInput.size()) {
      const std::size_t piece = std::min(kMaxPiece, aInput.size() - fed);
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aInput.data() + fed));
      s.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    const int flush = fed == aInput.size() ? Z_FINISH : Z_NO_FLUSH;
    s.next_out = reinterpret_cast<Bytef*>(block.data());
    s.avail_out = static_cast<uInt>(blockSize);
    const int code = aKind == ZStream::Kind::Deflate ? deflate(&s, flush) : inflate(&s, flush);
    const std::size_t produced = blockSize - s.avail_out;
    if (produced > 0)
      aSink(BytesView(block.data(), produced));
    if (code == Z_STREAM_END)
      return {code, s.avail_in + (aInput.size() - fed)};
    const bool progress = code == Z_OK || code == Z_BUF_ERROR;
    if (progress && s.avail_out == 0)
      continue; // the block filled up: more output may be waiting
    if (code == Z_OK && (s.avail_in > 0 || fed < aInput.size()))
      continue;
    // With Z_FINISH zlib turns an unfinished Z_OK into Z_BUF_ERROR; a dictionary request cannot happen with
    // the gzip or raw wrappers used here and is corrupt data if it does.
    const int failure = code == Z_OK ? Z_BUF_ERROR : code == Z_NEED_DICT ? Z_DATA_ERROR : code;
    return {failure, s.avail_in + (aInput.size() - fed)};
  }
}

/// StreamZ into a buffer: appends everything the stream produces to aOutput.
inline ZRunResult RunZStream(ZStream& aStream, ZStream::Kind aKind, BytesView aInput, Bytes& aOutput,
                             std::size_t aBlock) {
  return StreamZ(aStream, aKind, aInput, aBlock, [&aOutput](BytesView aPiece) { aOutput.append(aPiece); });
}

} // namespace nvs::detail
