// Gzip of a text carried inside a text, hexadecimal bytes, the ELF and Adler-32 hashes, the xs:dateTime
// reader, the CPF and CNPJ check digits, accent removal, NAME=VALUE lookup and the small text checks.
#pragma once

#include "base/nvsDateTime.h"
#include "base/nvsHex.h"
#include "base/nvsText.h"

#include <cstddef>
#include <cstdint>

namespace nvs {

// --- Packed text: bytes carried two per UTF-16 code unit, the first byte in the low half. ---------------

/// n bytes give (n + 1) / 2 code units; with an odd count the last unit has a zero high half.
String PackBytes(BytesView aBytes);
/// Two bytes per code unit, low byte first (always an even count).
Bytes UnpackBytes(StringView aPacked);

// --- Gzip of a text -------------------------------------------------------------------------------------

/// One gzip member (RFC 1952) of aBytes: deflate at level 9 with the default strategy and the memory level
/// given (1..9). A zlib failure raises CheckZLibResult's message.
Bytes GZipBytes(BytesView aBytes, int32_t aMemLevel);
/// The gzip member (RFC 1952, level 9) of the text's cp1252 bytes, as packed text. Failures are raised as
/// EnvsException "Erro durante geração da string gzip. Erro: %s - %s" (or the out-of-memory form).
String GZipCompressString(StringView aText);
/// The reverse of GZipCompressString: the first gzip member of the packed bytes, decoded as cp1252.
/// Failures are raised as EnvsException "Erro durante descompactação de string gzip. Erro: %s - %s" (or the
/// out-of-memory form); a member cut short is a failure.
String GZipDecompressString(StringView aPacked);
/// The most bytes an inflation into memory may produce (64 MiB): compressed documents from government
/// services inflate to a few MB, while a small hostile member can inflate to gigabytes.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{64} << 20;
/// Raises EnvsException "O conteúdo descompactado passa do limite de 67108864 bytes." when an inflation
/// into memory would hold aTotal bytes, more than kMaxInflatedBytes.
void CheckInflatedSize(std::size_t aTotal);
/// A negative zlib result raises EnvsException "Erro durante processamento gzip. Retorno da biblioteca
/// ZLib: %d"; zero and positive results pass.
void CheckZLibResult(int32_t aCode);

// --- Hashes (hexadecimal text is in base/nvsHex.h) ------------------------------------------------------

/// The System V ELF hash over the UTF-16 code units; always below 2^28.
int32_t ElfHash(StringView aText);
/// The Adler-32 checksum (RFC 1950) of the text's cp1252 bytes, as unsigned decimal text.
String Adler32Text(StringView aText);

// --- Dates ----------------------------------------------------------------------------------------------

/// Reads "[-]YYYY-MM-DDThh:mm:ss.zzzzzzz[Z|(+|-)hh:mm]" leniently: any separator, missing fields are 0, the
/// zone is ignored (the clock time as written). A value the date type cannot take raises a plain Exception
/// with the format message.
TDateTime ParseXsdDateTime(StringView aXsdDateTime);

// --- Brazilian registration numbers ---------------------------------------------------------------------

/// The CPF check digits over the first eleven characters once two "." and one "-" are removed. A non-digit
/// among the first nine raises EConvertError; fewer than eleven characters is not valid.
bool IsValidCPF(StringView aCPF);
/// The CNPJ check digits over the digits of the text (exactly fourteen, not one digit repeated).
bool IsValidCNPJ(StringView aCNPJ);

// --- Small text routines --------------------------------------------------------------------------------

/// Not empty and only 0..9.
bool IsAllDigits(StringView aText);
/// The characters of aText that occur in aAllowed, in their order.
String KeepOnlyChars(StringView aText, StringView aAllowed);
/// "0" in front of aText until it is aLength long.
String PadLeftZeros(StringView aText, int32_t aLength);
/// 1-based position of aSubText in aText; 0 when absent or when aSubText is empty.
int32_t WidePos(StringView aSubText, StringView aText);
/// Accented Portuguese letters (and the ordinal indicators) become their plain letters.
String StripAccents(StringView aText);
/// The accented letters listed in aCharacters become plain ("TRUE" in any case lists them all); then every
/// character listed in aCharacters is removed.
String StripAccentsDynamic(StringView aText, StringView aCharacters);
/// The text after the first "=" of the first line (CR LF, CR or LF) whose name before its first "=" equals
/// aParamName without regard to case; empty when there is none.
String GetParamValue(StringView aParams, StringView aParamName);
/// The sent document's first DigestValue equals the protocol's first digVal (two missing ones are equal).
bool SameDigestValue(const String& aXmlEnvio, const String& aXmlInfProt);

} // namespace nvs
