// The Base64-gzip decoder over zlib's raw inflate. Bad input is an error, never an empty or partial result:
// with a file name set, a partial result would replace a good file.
#include "lib/core/nvsBase64Gz.h"

#include "base/nvsBase64.h"
#include "base/nvsExceptions.h"
#include "lib/core/detail/ZStream.h"
#include "lib/core/detail/fileio.h"
#include "lib/core/nvsCodecs.h"

#include <zlib.h>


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
constexpr std::size_t kFirstOutputBuffer = 65535;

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


} // namespace

Bytes InflateGZipStream(BytesView aGzip) {
  const std::size_t dataStart = skipHeader(aGzip);
  detail::ZStream stream(detail::ZStream::Kind::Inflate);
  CheckZLibResult(stream.initInflate(/*aWindowBits=*/-15));
  Bytes output;
  const detail::ZRunResult run = detail::RunZStream(stream, detail::ZStream::Kind::Inflate,
                                                    aGzip.substr(dataStart), output, kFirstOutputBuffer);
  if (run.code != Z_STREAM_END)
    failBadGzip();
  // The trailer follows the compressed data directly; anything after it (another member) is not read.
  const std::size_t trailerAt = aGzip.size() - run.unusedInput;
  if (run.unusedInput >= kTrailerSize) {
    const uLong crc =
        crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(output.data()), output.size());
    if (littleEndian32(aGzip, trailerAt) != static_cast<uint32_t>(crc) ||
        littleEndian32(aGzip, trailerAt + 4) != static_cast<uint32_t>(output.size()))
      failBadGzip();
  }
  return output;
}

String TnvsBase64Gz::Decompress(StringView aSource) {
  Bytes input = StringToAnsi(aSource);
  if (FUseBase64)
    input = Base64DecodeSkipping(input);
  const Bytes output = InflateGZipStream(input);
  // A blank name saves nothing; otherwise the name is used exactly as set.
  if (!Trim(FFileName).empty())
    detail::writeWholeFile(FFileName, output);
  return Utf8ToString(output);
}

} // namespace nvs
