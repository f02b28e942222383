// Gzip of texts, hexadecimal, hashes, the xs:dateTime reader, CPF and CNPJ check digits and the small text
// routines that the utility engine, the certificate holder and the reports share.
#include "lib/core/nvsCodecs.h"

#include "lib/core/nvsXml.h"

#include "base/nvsExceptions.h"
#include "lib/core/detail/Lines.h"
#include "lib/core/detail/ZStream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <exception>

namespace nvs {

namespace {

// The output block of both directions.
constexpr std::size_t kGzipBlock = 65536;

constexpr char16_t kAccented[] = u"áéíóúàèìòùâêîôûäëïöüãõñýçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÝÇºª";
constexpr char16_t kPlain[] = u"aeiouaeiouaeiouaeiouaonycAEIOUAEIOUAEIOUAEIOUAONYCoa";
static_assert(std::size(kAccented) == 53 && std::size(kPlain) == 53, "the accent tables pair 52 letters");

constexpr StringView kXsdDateTimeMessage =
    u"aXsdDateTime não está no formato \"[-]YYYY-MM-DDThh:mm:ss.zzzzzzz[Z|(+|-)hh:mm]\".";

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Runs one gzip direction and re-raises any failure in the form the host reads: the failure's class and
// message inside the operation's own text, with a separate text for running out of memory.
template <class Body> String wrapGzipFailure(Body aBody, StringView aGeneralText, StringView aMemoryText) {
  try {
    return aBody();
  } catch (const std::exception&) {
    const CaughtException caught = DescribeException(std::current_exception());
    const StringView text = caught.className == u"EOutOfMemory" ? aMemoryText : aGeneralText;
    throw EnvsException(Format(text, {caught.className, caught.message}));
  }
}

String compressGzip(StringView aText) {
  return PackBytes(GZipBytes(StringToAnsi(aText), /*aMemLevel=*/9));
}

String decompressGzip(StringView aPacked) {
  // An odd byte count leaves a zero byte at the end; decoding stops at the gzip trailer before it.
  const Bytes input = UnpackBytes(aPacked);
  detail::ZStream stream(detail::ZStream::Kind::Inflate);
  CheckZLibResult(stream.initInflate(/*aWindowBits=*/31));
  Bytes output;
  const detail::ZRunResult run =
      detail::StreamZ(stream, detail::ZStream::Kind::Inflate, input, kGzipBlock, [&output](BytesView aBlock) {
        CheckInflatedSize(output.size() + aBlock.size());
        output.append(aBlock);
      });
  CheckZLibResult(run.code);
  CheckZLibResult(stream.end());
  return AnsiToString(output);
}

// The next number of an xs:dateTime text: the digit run at the start, consumed with the one character after
// it; 0 and nothing consumed when no digit starts the text.
int32_t nextNumber(StringView& aRest) {
  std::size_t run = 0;
  while (run < aRest.size() && isDigit(aRest[run]))
    ++run;
  if (run == 0)
    return 0;
  int32_t value = 0;
  if (!TryStrToInt(aRest.substr(0, run), value))
    throw Exception(String(kXsdDateTimeMessage));
  aRest.remove_prefix(std::min(run + 1, aRest.size()));
  return value;
}

// The milliseconds of a fraction: its first three digits, padded on the right with zeros.
int32_t fractionMilliseconds(StringView aRest) {
  int32_t ms = 0;
  std::size_t i = 0;
  for (; i < 3 && i < aRest.size() && isDigit(aRest[i]); ++i)
    ms = ms * 10 + (aRest[i] - u'0');
  for (; i < 3; ++i)
    ms *= 10;
  return ms;
}

String removeFirst(String aText, char16_t aChar) {
  const std::size_t at = aText.find(aChar);
  if (at != String::npos)
    aText.erase(at, 1);
  return aText;
}

bool allEqualToFirst(StringView aText) {
  return aText.find_first_not_of(aText.empty() ? u'\0' : aText.front()) == StringView::npos;
}

// The CPF digit over the first aCount characters, weighted aCount + 1 down to 2.
char16_t cpfCheckDigit(StringView aCPF, int aCount) {
  int sum = 0;
  for (int i = 0; i < aCount; ++i) {
    // The run-time reads each character as an integer: a non-digit raises its conversion error.
    const int digit = isDigit(aCPF[i]) ? aCPF[i] - u'0' : StrToInt(aCPF.substr(i, 1));
    sum += digit * (aCount + 1 - i);
  }
  const int r = sum % 11;
  return static_cast<char16_t>(u'0' + (r < 2 ? 0 : 11 - r));
}

char16_t cnpjCheckDigit(StringView aDigits, int aCount) {
  int sum = 0;
  int weight = aCount - 7; // 5 for the first digit, 6 for the second, then down to 2 and again from 9
  for (int i = 0; i < aCount; ++i) {
    sum += (aDigits[i] - u'0') * weight;
    weight = weight == 2 ? 9 : weight - 1;
  }
  const int digit = 11 - sum % 11;
  return static_cast<char16_t>(u'0' + (digit > 9 ? 0 : digit));
}

char16_t plainLetter(char16_t c) {
  const StringView accented(kAccented);
  const std::size_t at = accented.find(c);
  return at == StringView::npos ? c : kPlain[at];
}

} // namespace

String PackBytes(BytesView aBytes) {
  String packed((aBytes.size() + 1) / 2, u'\0');
  for (std::size_t i = 0; i < aBytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(aBytes[i]);
    packed[i / 2] = static_cast<char16_t>(packed[i / 2] | (i % 2 == 0 ? b : b << 8));
  }
  return packed;
}

Bytes UnpackBytes(StringView aPacked) {
  Bytes bytes;
  bytes.reserve(aPacked.size() * 2);
  for (const char16_t unit : aPacked) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

Bytes GZipBytes(BytesView aBytes, int32_t aMemLevel) {
  detail::ZStream stream(detail::ZStream::Kind::Deflate);
  CheckZLibResult(stream.initDeflate(9, /*aWindowBits=*/31, aMemLevel, Z_DEFAULT_STRATEGY));
  Bytes output;
  const detail::ZRunResult run =
      detail::RunZStream(stream, detail::ZStream::Kind::Deflate, aBytes, output, kGzipBlock);
  CheckZLibResult(run.code);
  CheckZLibResult(stream.end());
  return output;
}

String GZipCompressString(StringView aText) {
  return wrapGzipFailure([&] { return compressGzip(aText); },
                         u"Erro durante geração da string gzip. Erro: %s - %s",
                         u"Quantidade insuficiente de memória para gerar a string gzip. Erro: %s - %s");
}

String GZipDecompressString(StringView aPacked) {
  return wrapGzipFailure(
      [&] { return decompressGzip(aPacked); }, u"Erro durante descompactação de string gzip. Erro: %s - %s",
      u"Quantidade insuficiente de memória para descompactar a string gzip. Erro: %s - %s");
}

void CheckInflatedSize(std::size_t aTotal) {
  if (aTotal > kMaxInflatedBytes)
    throw EnvsException(
        Format(u"O conteúdo descompactado passa do limite de %d bytes.", {static_cast<int64_t>(kMaxInflatedBytes)}));
}

void CheckZLibResult(int32_t aCode) {
  if (aCode < 0)
    throw EnvsException(Format(u"Erro durante processamento gzip. Retorno da biblioteca ZLib: %d", {aCode}));
}

int32_t ElfHash(StringView aText) {
  uint32_t h = 0;
  for (const char16_t c : aText) {
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0)
      h ^= g >> 24;
    h &= ~g;
  }
  return static_cast<int32_t>(h);
}

String Adler32Text(StringView aText) {
  const Bytes bytes = StringToAnsi(aText);
  const uLong checksum =
      adler32_z(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  return IntToStr(static_cast<int64_t>(checksum & 0xFFFFFFFFu));
}

TDateTime ParseXsdDateTime(StringView aXsdDateTime) {
  StringView rest = aXsdDateTime;
  if (!rest.empty() && rest.front() == u'-')
    rest.remove_prefix(1);
  DateTimeParts parts;
  parts.Year = nextNumber(rest);
  parts.Month = nextNumber(rest);
  parts.Day = nextNumber(rest);
  parts.Hour = nextNumber(rest);
  parts.Minute = nextNumber(rest);
  const bool hasFraction = rest.find(u'.') != StringView::npos;
  parts.Second = nextNumber(rest);
  parts.MilliSecond = hasFraction ? fractionMilliseconds(rest) : 0;
  // Whatever follows (a "Z" or an offset) is ignored: the clock time is taken as written.
  const bool valid = IsValidDate(parts.Year, parts.Month, parts.Day) && parts.Hour <= 23 &&
                     parts.Minute <= 59 && parts.Second <= 59;
  if (!valid)
    throw Exception(String(kXsdDateTimeMessage));
  return EncodeDateTime(parts);
}

bool IsValidCPF(StringView aCPF) {
  const String cpf = removeFirst(removeFirst(removeFirst(String(aCPF), u'.'), u'.'), u'-');
  if (allEqualToFirst(cpf))
    return false;
  // Too short to hold both check digits: not a CPF (rather than reading past the end).
  if (cpf.size() < 11)
    return false;
  if (cpfCheckDigit(cpf, 9) != cpf[9])
    return false;
  return cpfCheckDigit(cpf, 10) == cpf[10];
}

bool IsValidCNPJ(StringView aCNPJ) {
  const String digits = KeepOnlyChars(aCNPJ, u"0123456789");
  if (digits.size() != 14 || allEqualToFirst(digits))
    return false;
  return cnpjCheckDigit(digits, 12) == digits[12] && cnpjCheckDigit(digits, 13) == digits[13];
}

bool IsAllDigits(StringView aText) {
  return !aText.empty() && std::all_of(aText.begin(), aText.end(), isDigit);
}

String KeepOnlyChars(StringView aText, StringView aAllowed) {
  String kept;
  for (const char16_t c : aText) {
    if (aAllowed.find(c) != StringView::npos)
      kept.push_back(c);
  }
  return kept;
}

String PadLeftZeros(StringView aText, int32_t aLength) {
  String padded(aText);
  if (aLength > 0 && padded.size() < static_cast<std::size_t>(aLength))
    padded.insert(0, static_cast<std::size_t>(aLength) - padded.size(), u'0');
  return padded;
}

int32_t WidePos(StringView aSubText, StringView aText) {
  return static_cast<int32_t>(Pos(aSubText, aText));
}

String StripAccents(StringView aText) {
  String plain(aText);
  for (char16_t& c : plain)
    c = plainLetter(c);
  return plain;
}

String StripAccentsDynamic(StringView aText, StringView aCharacters) {
  const StringView listed = UpperCase(aCharacters) == u"TRUE" ? StringView(kAccented) : aCharacters;
  String result;
  result.reserve(aText.size());
  for (const char16_t c : aText)
    result.push_back(listed.find(c) != StringView::npos ? plainLetter(c) : c);
  // Then every listed character goes, accented or not: a listed hyphen or dot is removed.
  std::erase_if(result, [&](char16_t c) { return listed.find(c) != StringView::npos; });
  return result;
}

String GetParamValue(StringView aParams, StringView aParamName) {
  for (const StringView line : detail::SplitLines(aParams)) {
    const std::size_t equals = line.find(u'=');
    if (equals != StringView::npos && SameText(line.substr(0, equals), aParamName))
      return String(line.substr(equals + 1));
  }
  return {};
}

bool SameDigestValue(const String& aXmlEnvio, const String& aXmlInfProt) {
  return GetElementValueByLocalName(u"DigestValue", aXmlEnvio, u"", 0) ==
         GetElementValueByLocalName(u"digVal", aXmlInfProt, u"", 0);
}

} // namespace nvs
