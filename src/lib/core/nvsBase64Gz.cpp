// The Base64-gzip decoder over zlib's raw inflate. Bad input is an error, never an empty or partial result:
// with a file name set, a partial result would replace a good file.
#include "lib/core/nvsBase64Gz.h"

#include "base/nvsBase64.h"
#include "base/nvsExceptions.h"
#include "base/nvsText.h"
#include "lib/core/detail/ZStream.h"
#include "lib/core/detail/fileio.h"
#include "lib/core/nvsCodecs.h"

#include <zlib.h>

#include <cstdint>

namespace nvs {

namespace {

constexpr StringView kBadGzip = u"Conteúdo gzip inválido ou incompleto.";

// RFC 1952 section 2.3.
constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;
constexpr std::size_t kOutputBlock = 65536;

[[noreturn]] void failBadGzip() {
  throw EnvsException(String(kBadGzip));
}

unsigned char byteAt(BytesView aBytes, std::size_t aAt) {
  return static_cast<unsigned char>(aBytes[aAt]);
}

uint32_t littleEndian32(BytesView aBytes, std::size_t aAt) {
  return uint32_t{byteAt(aBytes, aAt)} | uint32_t{byteAt(aBytes, aAt + 1)} << 8 |
         uint32_t{byteAt(aBytes, aAt + 2)} << 16 | uint32_t{byteAt(aBytes, aAt + 3)} << 24;
}

// Where the compressed data starts: after the fixed header and the optional fields its flags announce.
std::size_t skipHeader(BytesView aGzip) {
  if (aGzip.size() < kHeaderSize || byteAt(aGzip, 0) != 0x1F || byteAt(aGzip, 1) != 0x8B ||
      byteAt(aGzip, 2) != 8)
    failBadGzip();
  const unsigned char flags = byteAt(aGzip, 3);
  std::size_t at = kHeaderSize;
  if (flags & kFlagExtra) {
    if (at + 2 > aGzip.size())
      failBadGzip();
    at += 2 + (std::size_t{byteAt(aGzip, at)} | std::size_t{byteAt(aGzip, at + 1)} << 8);
  }
  for (const unsigned char zeroEnded : {kFlagName, kFlagComment}) {
    if ((flags & zeroEnded) == 0)
      continue;
    const std::size_t zero = aGzip.find('\0', at);
    if (zero == BytesView::npos)
      failBadGzip();
    at = zero + 1;
  }
  if (flags & kFlagHeaderCrc)
    at += 2;
  if (at > aGzip.size())
    failBadGzip();
  return at;
}


// Inflates the first gzip member of aGzip, handing its bytes to aSink block by block, and checks the trailer
// when it is there. Any failure raises before the end, so a sink sees a whole member only on success.
template <class Sink> void inflateMember(BytesView aGzip, Sink&& aSink) {
  const std::size_t dataStart = skipHeader(aGzip);
  detail::ZStream stream(detail::ZStream::Kind::Inflate);
  CheckZLibResult(stream.initInflate(/*aWindowBits=*/-15));
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t size = 0;
  const detail::ZRunResult run = detail::StreamZ(stream, detail::ZStream::Kind::Inflate, aGzip.substr(dataStart),
                                                 kOutputBlock, [&](BytesView aBlock) {
                                                   crc = crc32_z(crc, reinterpret_cast<const Bytef*>(aBlock.data()),
                                                                 aBlock.size());
                                                   size += aBlock.size();
                                                   aSink(aBlock);
                                                 });
  if (run.code != Z_STREAM_END)
    failBadGzip();
  // The trailer follows the compressed data directly; anything after it (another member) is not read.
  const std::size_t trailerAt = aGzip.size() - run.unusedInput;
  if (run.unusedInput >= kTrailerSize && (littleEndian32(aGzip, trailerAt) != static_cast<uint32_t>(crc) ||
                                          littleEndian32(aGzip, trailerAt + 4) != static_cast<uint32_t>(size)))
    failBadGzip();
}

} // namespace

Bytes InflateGZipStream(BytesView aGzip) {
  Bytes output;
  inflateMember(aGzip, [&output](BytesView aBlock) {
    CheckInflatedSize(output.size() + aBlock.size());
    output.append(aBlock);
  });
  return output;
}

String TnvsBase64Gz::Decompress(StringView aSource) {
  Bytes input = StringToAnsi(aSource);
  if (FUseBase64)
    input = Base64DecodeSkipping(input);
  // The text is built as the member inflates; only the text is held, never the bytes as well.
  String text;
  Utf8PieceDecoder decoder(text);
  std::size_t inflated = 0;
  inflateMember(input, [&](BytesView aBlock) {
    inflated += aBlock.size();
    CheckInflatedSize(inflated);
    decoder.append(aBlock);
  });
  decoder.finish();
  // A blank name saves nothing; otherwise the name is used exactly as set. The file is written only once the
  // whole member has proved sound, so bad input never truncates a good file: inflating a second time, straight
  // into the file, costs less than holding every byte until then.
  if (!Trim(FFileName).empty()) {
    detail::FileWriter file(FFileName);
    inflateMember(input, [&file](BytesView aBlock) { file.write(aBlock); });
    file.close();
  }
  return text;
}

} // namespace nvs
