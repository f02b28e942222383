// The run-time's string list and encodings, and the system's string list, certificate-name list and string
// stream on top of them.
#include "lib/core/nvsStringList.h"

#include "base/nvsExceptions.h"
#include "lib/core/detail/fileio.h"
#include "lib/core/nvsFiles.h"

namespace nvs {

namespace {

// The three byte-order marks that FromPreamble recognises and GetPreamble returns; ANSI has none.
constexpr BytesView kUtf8Bom = "\xEF\xBB\xBF";
constexpr BytesView kUtf16LEBom = "\xFF\xFE";
constexpr BytesView kUtf16BEBom = "\xFE\xFF";

// An empty prefix matches any input, so LoadFromBytes checks that the preamble is non-empty before
// it strips anything.
bool startsWith(BytesView aBytes, BytesView aPrefix) {
  return aBytes.substr(0, aPrefix.size()) == aPrefix;
}

// The run-time compares list entries with its locale's case rules; the Latin ones are what these lists hold.
bool sameName(StringView aLeft, StringView aRight) {
  // Names of different lengths count as different without upper-casing either side.
  return aLeft.size() == aRight.size() && AnsiUpperCase(aLeft) == AnsiUpperCase(aRight);
}

// Each pair of bytes becomes one code unit, and surrogates pass through unchanged. The division
// drops an odd last byte, so 5 bytes give 2 units. Little-endian bytes 41 00 give (0x00 << 8) |
// 0x41 = 0x0041.
String utf16ToString(BytesView aBytes, bool aBigEndian) {
  String out;
  out.resize(aBytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto first = static_cast<unsigned char>(aBytes[2 * i]);
    const auto second = static_cast<unsigned char>(aBytes[2 * i + 1]);
    out[i] = aBigEndian ? static_cast<char16_t>((first << 8) | second)
                        : static_cast<char16_t>((second << 8) | first);
  }
  return out;
}

// Each code unit is split into its high and low byte. For 0x0041, big-endian writes 00 41 and
// little-endian writes 41 00. The reserve is exact: two bytes per unit.
Bytes stringToUtf16(StringView aText, bool aBigEndian) {
  Bytes out;
  out.reserve(aText.size() * 2);
  for (char16_t c : aText) {
    const char high = static_cast<char>(c >> 8);
    const char low = static_cast<char>(c & 0xFF);
    out.push_back(aBigEndian ? high : low);
    out.push_back(aBigEndian ? low : high);
  }
  return out;
}

} // namespace

// Each encoding is a function-local static built on first use. Every call returns the same
// pointer, which lets LoadFromBytes compare encodings by address.
const TEncoding* TEncoding::ANSI() {
  static const TEncoding encoding(Kind::Ansi);
  return &encoding;
}

const TEncoding* TEncoding::UTF8() {
  static const TEncoding encoding(Kind::Utf8);
  return &encoding;
}

const TEncoding* TEncoding::Unicode() {
  static const TEncoding encoding(Kind::Utf16LE);
  return &encoding;
}

const TEncoding* TEncoding::BigEndianUnicode() {
  static const TEncoding encoding(Kind::Utf16BE);
  return &encoding;
}

// The views point at namespace-level constants, so they stay valid for the whole run.
BytesView TEncoding::GetPreamble() const {
  switch (kind_) {
  case Kind::Ansi:
    return {};
  case Kind::Utf8:
    return kUtf8Bom;
  case Kind::Utf16LE:
    return kUtf16LEBom;
  case Kind::Utf16BE:
    return kUtf16BEBom;
  }
  return {};
}

Bytes TEncoding::GetBytes(StringView aText) const {
  switch (kind_) {
  case Kind::Ansi:
    return StringToAnsi(aText);
  case Kind::Utf8:
    return StringToUtf8(aText);
  case Kind::Utf16LE:
    return stringToUtf16(aText, false);
  case Kind::Utf16BE:
    return stringToUtf16(aText, true);
  }
  return {};
}

String TEncoding::GetString(BytesView aBytes) const {
  switch (kind_) {
  case Kind::Ansi:
    return AnsiToString(aBytes);
  case Kind::Utf8:
    return Utf8ToString(aBytes);
  case Kind::Utf16LE:
    return utf16ToString(aBytes, false);
  case Kind::Utf16BE:
    return utf16ToString(aBytes, true);
  }
  return {};
}

// Input with no mark, including empty input, gives nullptr, which LoadFromBytes takes as "use the
// default".
const TEncoding* TEncoding::FromPreamble(BytesView aBytes) {
  if (startsWith(aBytes, kUtf16LEBom))
    return Unicode();
  if (startsWith(aBytes, kUtf16BEBom))
    return BigEndianUnicode();
  if (startsWith(aBytes, kUtf8Bom))
    return UTF8();
  return nullptr;
}

// aLimit is exclusive. Insert passes Count() + 1 so that inserting at the end is accepted.
void TStringList::checkIndex(int32_t aIndex, int32_t aLimit) const {
  if (aIndex < 0 || aIndex >= aLimit)
    throw EListError::CreateFmt(u"List index out of bounds (%d)", {aIndex});
}

const String& TStringList::Strings(int32_t aIndex) const {
  checkIndex(aIndex, Count());
  return items_[static_cast<std::size_t>(aIndex)];
}

void TStringList::SetStrings(int32_t aIndex, StringView aValue) {
  checkIndex(aIndex, Count());
  items_[static_cast<std::size_t>(aIndex)] = String(aValue);
}

// Returns the index of the new last line; SetValues writes into that slot.
int32_t TStringList::Add(StringView aString) {
  items_.emplace_back(aString);
  return Count() - 1;
}

// When aIndex equals Count(), the string is appended.
void TStringList::Insert(int32_t aIndex, StringView aString) {
  checkIndex(aIndex, Count() + 1);
  items_.emplace(items_.begin() + aIndex, aString);
}

void TStringList::Delete(int32_t aIndex) {
  checkIndex(aIndex, Count());
  items_.erase(items_.begin() + aIndex);
}

void TStringList::Clear() {
  items_.clear();
}

int32_t TStringList::IndexOf(StringView aString) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (sameName(items_[i], aString))
      return static_cast<int32_t>(i);
  return -1;
}

// Each line adds two characters for CR LF, so the reserve is exact. An empty list gives empty
// text.
String TStringList::Text() const {
  std::size_t size = 0;
  for (const String& item : items_)
    size += item.size() + 2;
  String text;
  text.reserve(size);
  for (const String& item : items_) {
    text += item;
    text += u"\r\n";
  }
  return text;
}

// "a\r\nb\n\rc" splits as "a", "b", "", "c". CR LF counts as one break, but LF followed by CR
// counts as two breaks, which yields the empty line.
void TStringList::SetText(StringView aText) {
  // The run-time walks the text as a NUL-terminated buffer: a NUL ends it.
  const std::size_t nul = aText.find(u'\0');
  if (nul != StringView::npos)
    aText = aText.substr(0, nul);
  // items_ is left untouched until the split is complete.
  std::vector<String> lines;
  std::size_t i = 0;
  while (i < aText.size()) {
    std::size_t end = i;
    while (end < aText.size() && aText[end] != u'\r' && aText[end] != u'\n')
      ++end;
    lines.emplace_back(aText.substr(i, end - i));
    i = end;
    if (i < aText.size() && aText[i] == u'\r')
      ++i;
    if (i < aText.size() && aText[i] == u'\n')
      ++i;
  }
  items_ = std::move(lines);
}

// Only the first "=" splits, so "a=b=c" has the name "a" and, in ValueFromIndex, the value "b=c".
String TStringList::Names(int32_t aIndex) const {
  const String& line = Strings(aIndex);
  const std::size_t at = line.find(u'=');
  return at == String::npos ? String() : line.substr(0, at);
}

String TStringList::ValueFromIndex(int32_t aIndex) const {
  const String& line = Strings(aIndex);
  const std::size_t at = line.find(u'=');
  return at == String::npos ? String() : line.substr(at + 1);
}

// A line without "=" never matches, even when its whole text equals aName.
int32_t TStringList::IndexOfName(StringView aName) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::size_t at = items_[i].find(u'=');
    if (at != String::npos && sameName(StringView(items_[i]).substr(0, at), aName))
      return static_cast<int32_t>(i);
  }
  return -1;
}

String TStringList::Values(StringView aName) const {
  const int32_t index = IndexOfName(aName);
  return index < 0 ? String() : ValueFromIndex(index);
}

// The line is rebuilt from aName as passed, so the stored name takes the caller's case: "KEY=1"
// set through "key" with "2" becomes "key=2".
void TStringList::SetValues(StringView aName, StringView aValue) {
  int32_t index = IndexOfName(aName);
  if (aValue.empty()) {
    if (index >= 0)
      Delete(index);
    return;
  }
  if (index < 0)
    index = Add(u"");
  String line(aName);
  line += u'=';
  line += aValue;
  items_[static_cast<std::size_t>(index)] = std::move(line);
}

// The encoding is chosen from the explicit argument first, then the byte-order mark, then ANSI.
// The mark is stripped only when it belongs to the chosen encoding, so a UTF-16 mark read as
// explicit UTF-8 stays in the decoded text.
void TStringList::LoadFromBytes(BytesView aBytes, const TEncoding* aEncoding) {
  const TEncoding* found = TEncoding::FromPreamble(aBytes);
  const TEncoding* encoding = aEncoding ? aEncoding : (found ? found : TEncoding::Default());
  const BytesView preamble = encoding->GetPreamble();
  if (!preamble.empty() && startsWith(aBytes, preamble))
    aBytes.remove_prefix(preamble.size());
  SetText(encoding->GetString(aBytes));
  // ANSI is stored as nullptr whether it was found or passed in, so Encoding() reports nullptr for
  // it.
  encoding_ = encoding == TEncoding::Default() ? nullptr : encoding;
}

// The encoding comes from the argument, then the one remembered by the last load, then ANSI. The
// mark follows writeBOM_ alone; ANSI's empty preamble adds nothing.
Bytes TStringList::SaveToBytes(const TEncoding* aEncoding) const {
  const TEncoding* encoding = aEncoding ? aEncoding : (encoding_ ? encoding_ : TEncoding::Default());
  Bytes bytes;
  if (writeBOM_)
    bytes = Bytes(encoding->GetPreamble());
  bytes += encoding->GetBytes(Text());
  return bytes;
}

// The qualified call skips virtual dispatch. This keeps TnvsStringList's override from running
// again, and it ignores any override of the two-argument form.
void TStringList::LoadFromFile(StringView aFileName) {
  TStringList::LoadFromFile(aFileName, nullptr);
}

void TStringList::LoadFromFile(StringView aFileName, const TEncoding* aEncoding) {
  LoadFromBytes(detail::readWholeFile(aFileName), aEncoding);
}

void TStringList::SaveToFile(StringView aFileName) {
  TStringList::SaveToFile(aFileName, nullptr);
}

void TStringList::SaveToFile(StringView aFileName, const TEncoding* aEncoding) {
  detail::writeWholeFile(aFileName, SaveToBytes(aEncoding));
}

// The read starts only after WaitForNetworkDrive returns.
void TnvsStringList::LoadFromFile(StringView aFileName) {
  WaitForNetworkDrive();
  TStringList::LoadFromFile(aFileName);
}

void TnvsStringList::SaveToFile(StringView aFileName) {
  WaitForNetworkDrive();
  TStringList::SaveToFile(aFileName);
}

// The callback receives the full text as passed, including anything after a NUL, which the base
// list drops.
void TnvsCertString::SetText(StringView aText) {
  const String text(aText); // aText may point into this list
  TStringList::SetText(text);
  DoSetText(text);
}

void TnvsCertString::DoSetText(const String& aText) {
  if (FOnSetText)
    FOnSetText(aText);
}

// Writes over existing bytes and grows the stream only past its end. With 10 bytes and position 8,
// writing 4 bytes gives size 12 and position 12.
void TStringStream::write(BytesView aBytes) {
  const std::size_t end = position_ + aBytes.size();
  if (end > bytes_.size())
    bytes_.resize(end);
  bytes_.replace(position_, aBytes.size(), aBytes);
  position_ = end;
}

// Items end with CR alone, with no LF. fCount counts calls, so rewriting after SetPosition still
// raises it.
void TnvsStringStream::Add(StringView aString) {
  Bytes bytes = StringToAnsi(aString);
  bytes.push_back('\r');
  write(bytes);
  ++fCount;
}

void TnvsStringStream::LoadFromFile(StringView aFileName) {
  write(detail::readWholeFile(aFileName));
}

// The walk always starts at byte 0, whatever the position. Trailing bytes with no CR are not an
// item: for "ab\rcd", index 0 gives "ab" and index 1 gives "".
String TnvsStringStream::GetItems(int32_t aIndex) const {
  if (aIndex < 0)
    return {};
  // ANSI is one byte per character, so the carriage returns are found in the bytes and only the item itself
  // is decoded.
  const Bytes& bytes = DataBytes();
  std::size_t from = 0;
  for (int32_t item = 0;; ++item) {
    const std::size_t end = bytes.find('\r', from);
    if (end == Bytes::npos)
      return {};
    if (item == aIndex)
      return AnsiToString(BytesView(bytes).substr(from, end - from));
    from = end + 1;
  }
}

} // namespace nvs
