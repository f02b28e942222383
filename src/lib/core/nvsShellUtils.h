// Small operating-system services the engines call one by one: the temporary and special folders, the
// folder-browse dialog, copying and deleting folders, downloading a URL, unpacking a ZIP, loading pictures.
#pragma once

#include "base/nvsText.h"
#include "platform/shell/Bitmap.h"

#include <cstdint>

namespace nvs {

/// The picture the loaders fill: RGBA pixels, which the report layer draws.
using Bitmap = platform::shell::Bitmap;

/// The user's private temporary folder, always with a trailing "/"; made when missing.
/// Fails with EnvsException carrying the system's error text.
String GetTempDirectory();
/// The folder a CSIDL number stands for (documents 0x05, common data 0x23, local data 0x1C, programs 0x26,
/// common documents 0x2E), without a trailing separator; "" for any other number or when undeterminable.
String GetShellFolderPath(int32_t aCsidl);
/// 0 documents, 1 common application data, 2 local application data, 3 programs, 4 common documents;
/// any other value raises EnvsException "Valor inesperado %s. Utilize: %s".
String GetSpecialFolder(int32_t aFolder);
/// The folder-browse dialog through the UI hook; "" when cancelled (always, without a host UI).
String BrowseForFolder(StringView aTitle, int32_t aFlag);

/// Checks the names (EnvsDirNotFoundException), then ShellCopyDirectory.
bool CopyDirectory(StringView aSource, StringView aDest);
/// Copies the folder tree, overwriting without asking; true when nothing failed.
bool ShellCopyDirectory(StringView aSource, StringView aDest);
/// Deletes the files and empty subfolders directly inside aPath, then aPath when empty. Silent.
void DeleteDirectory(StringView aPath);

/// Fetches an http or https URL (certificates verified) into aFileName. True when the server answered
/// below 400 and the whole body was written; the file is replaced only then, never left half written.
bool DownloadUrlToFile(StringView aUrl, StringView aFileName);
/// Extracts every entry of the archive below aPath. False on any failure; an archive with an entry that
/// would leave aPath, or a link entry, writes nothing.
bool UnzipAll(StringView aArchiveName, StringView aPath);

/// Decode the picture file into aBitmap; false on any failure, leaving aBitmap unchanged.
bool LoadJpegToBitmap(StringView aFileName, Bitmap& aBitmap);
bool LoadPngToBitmap(StringView aFileName, Bitmap& aBitmap);

} // namespace nvs
