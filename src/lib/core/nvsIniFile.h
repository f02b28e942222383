// INI files as the Windows profile functions read them (case-blind names, first match wins, values trimmed
// and unquoted); writes keep every other line and replace the file atomically.
#pragma once

#include "base/nvsText.h"
#include "lib/core/nvsStringList.h"

#include <cstdint>

namespace nvs {

/// An INI file by name. Every call reads the file anew, as the profile functions do, so changes made by
/// others are seen; every write is on disk when the call returns.
class TnvsIniFile {
public:
  explicit TnvsIniFile(String aFileName) : fileName_(std::move(aFileName)) {}

  const String& FileName() const { return fileName_; }

  /// The value of the first key aIdent in the first section aSection: the text after "=", trimmed, with one
  /// pair of surrounding double or single quotes removed. aDefault when the file, section or key is missing
  /// or the file cannot be read.
  String ReadString(StringView aSection, StringView aIdent, StringView aDefault) const;
  /// Replaces the key's line in place, or adds it at the end of its section (the section at the end of the
  /// file). The value ends at its first line break: a value cannot add lines of its own.
  void WriteString(StringView aSection, StringView aIdent, StringView aValue);

  /// ReadString as a decimal or hexadecimal ("0x", "$") integer; aDefault when it is none.
  int32_t ReadInteger(StringView aSection, StringView aIdent, int32_t aDefault) const;
  void WriteInteger(StringView aSection, StringView aIdent, int32_t aValue);
  /// ReadInteger other than 0; written as "1" or "0".
  bool ReadBool(StringView aSection, StringView aIdent, bool aDefault) const;
  void WriteBool(StringView aSection, StringView aIdent, bool aValue);

  bool SectionExists(StringView aSection) const;
  bool ValueExists(StringView aSection, StringView aIdent) const;
  /// The names of all sections, in file order, each once.
  void ReadSections(TStringList& aStrings) const;
  /// The keys of the section, in file order, each once.
  void ReadSection(StringView aSection, TStringList& aStrings) const;
  /// Removes the section with its keys (every section of that name).
  void EraseSection(StringView aSection);
  /// Removes the key's line.
  void DeleteKey(StringView aSection, StringView aIdent);

private:
  String fileName_;
};

} // namespace nvs
