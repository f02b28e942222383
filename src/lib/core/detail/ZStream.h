// Owners of zlib's deflate and inflate streams, and the loop that runs one over a whole input into a
// growing output buffer: shared by the gzip text routines and the Base64-gzip decoder.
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

/// Feeds aInput to an initialised stream (the whole of it, finishing on the last piece) and appends what it
/// produces to aOutput, which starts with room for aFirstBuffer bytes and grows geometrically whenever the
/// stream filled it. Stops at the stream's end or at the first result that is neither progress nor a full
/// output buffer: a negative zlib code, or Z_BUF_ERROR with room left, which means that input ran out.
inline ZRunResult RunZStream(ZStream& aStream, ZStream::Kind aKind, BytesView aInput, Bytes& aOutput,
                             std::size_t aFirstBuffer) {
  z_stream& s = aStream.get();
  // zlib counts in uInt; larger inputs are fed in pieces.
  constexpr std::size_t kMaxPiece = UINT_MAX;
  std::size_t fed = 0;
  std::size_t produced = aOutput.size();
  aOutput.resize(produced + aFirstBuffer);
  s.next_out = reinterpret_cast<Bytef*>(aOutput.data() + produced);
  s.avail_out = static_cast<uInt>(aFirstBuffer);
  for (;;) {
    if (s.avail_in == 0 && fed < aInput.size()) {
      const std::size_t piece = std::min(kMaxPiece, aInput.size() - fed);
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aInput.data() + fed));
      s.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    const int flush = fed == aInput.size() ? Z_FINISH : Z_NO_FLUSH;
    const int code = aKind == ZStream::Kind::Deflate ? deflate(&s, flush) : inflate(&s, flush);
    produced = aOutput.size() - s.avail_out;
    if (code == Z_STREAM_END) {
      aOutput.resize(produced);
      return {code, s.avail_in + (aInput.size() - fed)};
    }
    const bool progress = code == Z_OK || code == Z_BUF_ERROR;
    if (progress && s.avail_out == 0) {
      const std::size_t grown = std::min<std::size_t>(std::max<std::size_t>(aOutput.size(), 1000), kMaxPiece);
      aOutput.resize(aOutput.size() + grown);
      s.next_out = reinterpret_cast<Bytef*>(aOutput.data() + produced);
      s.avail_out = static_cast<uInt>(grown);
      continue;
    }
    if (code == Z_OK && (s.avail_in > 0 || fed < aInput.size()))
      continue;
    aOutput.resize(produced);
    // With Z_FINISH zlib turns an unfinished Z_OK into Z_BUF_ERROR; a dictionary request cannot happen with
    // the gzip or raw wrappers used here and is corrupt data if it does.
    const int failure = code == Z_OK ? Z_BUF_ERROR : code == Z_NEED_DICT ? Z_DATA_ERROR : code;
    return {failure, s.avail_in + (aInput.size() - fed)};
  }
}

} // namespace nvs::detail
