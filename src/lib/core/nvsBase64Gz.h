// The Base64-gzip decoder: turns a text that carries one gzip member (usually Base64, as government services
// return compressed documents) back into text, optionally saving the decompressed bytes to a file.
#pragma once

#include "base/nvsText.h"

namespace nvs {

/// The bytes of the first gzip member (RFC 1952) of aGzip. The header's optional fields are skipped, and
/// the CRC-32 and size that follow the compressed data are checked when present. Input that is not gzip,
/// is corrupt or ends before the compressed data does raises EnvsException "Conteúdo gzip inválido ou
/// incompleto.". More output than kMaxInflatedBytes raises CheckInflatedSize's error.
Bytes InflateGZipStream(BytesView aGzip);

class TnvsBase64Gz {
public:
  TnvsBase64Gz() = default;

  /// The input is Base64 (characters outside the alphabet skipped) and is decoded first. Default true.
  bool UseBase64() const { return FUseBase64; }
  void SetUseBase64(bool aValue) { FUseBase64 = aValue; }
  /// Where to save the decompressed bytes; nothing is saved when it is blank. Default "".
  const String& FileName() const { return FFileName; }
  void SetFileName(String aValue) { FFileName = std::move(aValue); }

  /// The decompressed bytes of aSource (its cp1252 bytes, Base64-decoded when UseBase64) decoded as UTF-8.
  /// When FileName is not blank the bytes are saved there, replacing the file. Bad input, and output beyond
  /// kMaxInflatedBytes (the text is held in memory), raise EnvsException and write nothing; a file that
  /// cannot be written raises the file error.
  String Decompress(StringView aSource);

private:
  bool FUseBase64 = true;
  String FFileName;
};

} // namespace nvs
