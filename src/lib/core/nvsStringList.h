// The run-time's list of lines with its exact text, name=value and file rules, and the system's three small
// classes on it; escape, kv5, the INI file and the host's string lists all use this one list.
#pragma once

#include "base/nvsText.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace nvs {

/// A text encoding of the run-time: the ANSI code page (Windows-1252), UTF-8, UTF-16LE ("Unicode") and
/// UTF-16BE. Instances are process-wide constants; a missing encoding is nullptr.
class TEncoding {
public:
  static const TEncoding* ANSI();
  static const TEncoding* UTF8();
  static const TEncoding* Unicode();
  static const TEncoding* BigEndianUnicode();
  /// The encoding of lists that name none: ANSI.
  static const TEncoding* Default() { return ANSI(); }

  /// The byte-order mark this encoding writes (empty for ANSI).
  BytesView GetPreamble() const;
  Bytes GetBytes(StringView aText) const;
  /// Malformed UTF-8 becomes U+FFFD; an odd last byte of UTF-16 is ignored.
  String GetString(BytesView aBytes) const;
  /// The encoding whose byte-order mark begins aBytes (UTF-16LE, UTF-16BE or UTF-8), or nullptr.
  static const TEncoding* FromPreamble(BytesView aBytes);

  TEncoding(const TEncoding&) = delete;
  TEncoding& operator=(const TEncoding&) = delete;

private:
  enum class Kind { Ansi, Utf8, Utf16LE, Utf16BE };
  explicit TEncoding(Kind aKind) : kind_(aKind) {}
  Kind kind_;
};

/// The run-time's string list. Setting the whole text splits it at CR LF, CR or LF (a final line break adds
/// no empty line) and a NUL ends it; reading the text puts CR LF after every line, the last one too.
/// Names compare without regard to case, as the run-time's unsorted list does.
class TStringList {
public:
  TStringList() = default;
  virtual ~TStringList() = default;
  TStringList(const TStringList&) = default;
  TStringList& operator=(const TStringList&) = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  /// Fail with EListError "List index out of bounds (%d)".
  const String& Strings(int32_t aIndex) const;
  void SetStrings(int32_t aIndex, StringView aValue);
  const String& operator[](int32_t aIndex) const { return Strings(aIndex); }

  int32_t Add(StringView aString);
  void Insert(int32_t aIndex, StringView aString);
  void Delete(int32_t aIndex);
  virtual void Clear();
  /// Index of the first line equal to aString ignoring case, or -1.
  int32_t IndexOf(StringView aString) const;

  String Text() const;
  virtual void SetText(StringView aText);

  /// The part of line aIndex before its first "=" (empty when it has none).
  String Names(int32_t aIndex) const;
  /// The part of line aIndex after its first "=" (empty when it has none).
  String ValueFromIndex(int32_t aIndex) const;
  /// Index of the first line whose name equals aName ignoring case, or -1.
  int32_t IndexOfName(StringView aName) const;
  /// The value of the first line named aName; empty when there is none.
  String Values(StringView aName) const;
  /// Replaces the value of the line named aName, or adds "aName=aValue"; an empty value deletes the line.
  void SetValues(StringView aName, StringView aValue);

  /// Whether an explicit-encoding save writes the encoding's byte-order mark (true at start).
  bool WriteBOM() const { return writeBOM_; }
  void SetWriteBOM(bool aValue) { writeBOM_ = aValue; }
  /// The encoding a load found by its byte-order mark (or was given); nullptr means the default, ANSI.
  /// A save that names no encoding writes in it, so a load and save keep the file's encoding.
  const TEncoding* Encoding() const { return encoding_; }

  /// Reads the file: a leading byte-order mark chooses the encoding, otherwise ANSI. Missing or unreadable
  /// files fail with EFOpenError.
  virtual void LoadFromFile(StringView aFileName);
  /// Reads the file in aEncoding (its own byte-order mark, when present, is skipped).
  virtual void LoadFromFile(StringView aFileName, const TEncoding* aEncoding);
  /// Writes the text in Encoding() (ANSI, without byte-order mark, at start). Fails with EFCreateError.
  virtual void SaveToFile(StringView aFileName);
  /// Writes the text in aEncoding, with its byte-order mark when WriteBOM.
  virtual void SaveToFile(StringView aFileName, const TEncoding* aEncoding);

  /// The in-memory forms of the load and save above (the run-time's stream forms).
  void LoadFromBytes(BytesView aBytes, const TEncoding* aEncoding = nullptr);
  Bytes SaveToBytes(const TEncoding* aEncoding = nullptr) const;

  std::vector<String>::const_iterator begin() const { return items_.begin(); }
  std::vector<String>::const_iterator end() const { return items_.end(); }

private:
  void checkIndex(int32_t aIndex, int32_t aLimit) const;

  std::vector<String> items_;
  const TEncoding* encoding_ = nullptr;
  bool writeBOM_ = true;
};

/// A string list whose plain load and save first make sure the configured network drive is reachable.
class TnvsStringList : public TStringList {
public:
  using TStringList::LoadFromFile;
  using TStringList::SaveToFile;
  /// WaitForNetworkDrive, then the list's load.
  void LoadFromFile(StringView aFileName) override;
  /// WaitForNetworkDrive, then the list's save.
  void SaveToFile(StringView aFileName) override;
};

/// Callback of TnvsCertString: the whole text that was set.
using TOnSetTextEvent = std::function<void(const String& aText)>;

/// A string list that reports every setting of its whole text (not line edits) to OnSetText.
class TnvsCertString : public TStringList {
public:
  void SetText(StringView aText) override;

  const TOnSetTextEvent& OnSetText() const { return FOnSetText; }
  void SetOnSetText(TOnSetTextEvent aValue) { FOnSetText = std::move(aValue); }

protected:
  /// Calls OnSetText with aText when one is assigned.
  virtual void DoSetText(const String& aText);

private:
  TOnSetTextEvent FOnSetText;
};

/// The run-time's string stream: bytes in one encoding (ANSI unless told otherwise), written at a position
/// that moves on; writing never shortens the stream.
class TStringStream {
public:
  /// A missing encoding is ANSI.
  explicit TStringStream(const TEncoding* aEncoding = TEncoding::Default())
      : encoding_(aEncoding ? aEncoding : TEncoding::Default()) {}
  virtual ~TStringStream() = default;

  const TEncoding* Encoding() const { return encoding_; }
  /// Everything the stream holds, decoded with its encoding.
  String DataString() const { return encoding_->GetString(bytes_); }
  /// The text's bytes in the stream's encoding written at the position, over what is there.
  void WriteString(StringView aText) { write(encoding_->GetBytes(aText)); }

  /// Everything the stream holds.
  const Bytes& DataBytes() const { return bytes_; }
  std::size_t Position() const { return position_; }
  /// Moves the position; beyond the end it is kept at the end.
  void SetPosition(std::size_t aPosition) { position_ = std::min(aPosition, bytes_.size()); }
  /// Cuts the stream, or lengthens it with zero bytes; the position stays within it.
  void SetSize(std::size_t aSize) {
    bytes_.resize(aSize);
    position_ = std::min(position_, aSize);
  }

protected:
  void write(BytesView aBytes);

private:
  const TEncoding* encoding_;
  Bytes bytes_;
  std::size_t position_ = 0;
};

/// An in-memory stream of ANSI bytes holding items that each end with a carriage return.
class TnvsStringStream : public TStringStream {
public:
  TnvsStringStream() = default;

  /// The text of the aIndex-th (0-based) stretch that ends with a carriage return, without it; empty when
  /// there is no such stretch.
  virtual String GetItems(int32_t aIndex) const;
  /// The number of Add calls (loading does not count).
  virtual int32_t Count() const { return fCount; }
  /// Writes aString and a carriage return, in ANSI, at the current position.
  virtual void Add(StringView aString);
  /// Writes the file's bytes at the current position. A missing file fails with EFOpenError.
  virtual void LoadFromFile(StringView aFileName);

private:
  int32_t fCount = 0;
};

} // namespace nvs
