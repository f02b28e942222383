// Reading and writing text files, byte-order marks, and names resolved against the application folder:
// how a file's bytes become text, how a text is written back, and where relative names are looked for.
#pragma once

#include "base/nvsText.h"
#include "lib/core/nvsStringList.h"

#include <cstdint>

namespace nvs {

// ---- Reading

/// The text of a file's bytes: a UTF-16LE or UTF-8 byte-order mark chooses the decoding; otherwise the bytes
/// are ANSI, repaired to UTF-8 when they are valid UTF-8. Every NUL becomes a blank. An empty view (a
/// missing stream) gives an empty text.
String ReadStreamText(BytesView aStream);
/// ReadStreamText of the file; empty when the file does not exist. Other failures raise EFOpenError.
String ReadFileAsWideString(StringView aFileName);
/// The same as ReadFileAsWideString.
String ReadFileShared(StringView aFileName);
/// ReadFileAsWideString, then, with aRemoveBom, RemoveUtf8Bom.
String LoadTextFile(StringView aFileName, bool aRemoveBom);

// ---- Writing

/// True when the file exists and another holder keeps it from being opened for exclusive writing (a lock
/// held on it, or a running program or device that is busy). A file we may not write is not in use.
bool IsFileInUse(StringView aFileName);
/// Waits while the file is in use (at most 30 s, then EnvsException), then saves aContent through a
/// TnvsStringList: ANSI, no byte-order mark, CR LF after every line. The file is replaced.
void SaveTextToFile(StringView aContent, StringView aFileName);
/// The same wait, then aContent in aEncoding without byte-order mark; a missing encoding raises EnvsException
/// "Encode do arquivo não definido". Does not wait for the network drive.
void SaveTextToFileEncoded(StringView aContent, StringView aFileName, const TEncoding* aEncoding);
/// Maps and waits up to 30 s for the network drive "nfeconfig.ini" names; nothing when none is configured.
/// Fails with EnvsRedeException.
void WaitForNetworkDrive();

// ---- Byte-order marks

class TBOMPreamble {
public:
  /// The UTF-8 byte-order mark: EF BB BF.
  static Bytes GetUTF8();
};

/// True when aPreamble is not empty and the first characters of aText have the codes of its bytes; then
/// aStart is the 1-based position behind the preamble. When false aStart is left alone.
bool StartsWithPreamble(StringView aText, BytesView aPreamble, int32_t& aStart);
/// aText without a leading UTF-8 byte-order mark held one byte per character (U+00EF U+00BB U+00BF).
String RemoveUtf8Bom(StringView aText);

// ---- Paths

/// The application folder: the folder of the host's executable, ending in "/". Fails with
/// EnvsDirNotFoundException "Não foi possível encontrar o Diretório Atual: %s" when it does not exist.
String GetAppDir();
/// The application folder as captured or set, without the existence check.
String ApplicationFolder();
/// Points the application folder elsewhere (a trailing "/" is added); an empty text restores the folder of
/// the executable. For tests and hosts whose executable is an interpreter.
void SetAppDir(StringView aFolder);
/// Appends "/" to a non-empty path that does not end with one.
void AddTrailingBackslash(String& aPath);
/// Existence tests. They never throw: a name with a NUL or too long is simply not there.
bool FileExists(StringView aFileName);
bool DirectoryExists(StringView aPath);
/// Whether aPath is a directory; a failed look-up counts as "exists" unless it says the name is missing or
/// malformed.
bool DirectoryExistsEx(StringView aPath);
/// The application folder followed by aName when that names an existing file or directory; otherwise aName.
/// Absolute names and names beginning with two backslashes are never joined. A directory gets a trailing
/// "/". An empty name gives the application folder.
String ExpandAppPath(StringView aName);
/// aName when it is absolute or begins with two backslashes; otherwise the application folder followed by it.
String ResolveAppPath(StringView aName);

} // namespace nvs
