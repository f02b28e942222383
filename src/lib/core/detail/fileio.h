// Whole-file reads and writes on file names given as text, with the run-time's error classes and texts.
// Shared by the string lists, the text-file routines and the INI file.
#pragma once

#include "base/nvsText.h"

#include <optional>
#include <string>

namespace nvs::detail {

/// The name as the operating system takes it (UTF-8); nullopt when it holds a NUL, which no file name can.
std::optional<std::string> nativePath(StringView aFileName);
/// The operating system's text for an errno value.
String systemErrorText(int aErrno);
/// Every byte of the file. Fails with EFOpenError "Cannot open file "%s". %s".
Bytes readWholeFile(StringView aFileName);
/// Creates or truncates the file and writes aBytes. Fails with EFCreateError "Cannot create file "%s". %s".
void writeWholeFile(StringView aFileName, BytesView aBytes);

/// writeWholeFile in pieces: the file is created or truncated on construction, written piece by piece, and
/// closed by close(), which reports a delayed write error; every failure is writeWholeFile's.
class FileWriter {
public:
  explicit FileWriter(StringView aFileName);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  void write(BytesView aBytes);
  void close();

private:
  String name_;
  int fd_ = -1;
};
/// Overwrites a text's storage before it is released; for secrets.
void wipe(String& aText);
void wipe(Bytes& aBytes);

} // namespace nvs::detail
