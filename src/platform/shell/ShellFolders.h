// The Linux stand-ins for the Windows shell's folders: the private temporary folder, the special folders
// by their XDG equivalents, and the folder-browse dialog through a replaceable hook.
#pragma once

#include <optional>
#include <string>

namespace nvs::platform::shell {

/// The user's private temporary folder, always ending in "/": "fendragovx-<uid>" under TMPDIR (when it is
/// an absolute path), else under /tmp. A missing folder is made with mode 0700 (TMPDIR itself too, when
/// missing); an existing one must be a real directory (not a link) owned by the user, and is narrowed to
/// 0700. Throws std::system_error with the last error of the last candidate when none can be used.
std::string PrivateTempFolder();

/// The user's home: HOME when it is an absolute path, else the password database; "" when neither.
std::string HomeFolder();

/// The shell folders the system asks for, by their Windows meaning.
enum class SpecialFolder {
  Documents,        // the user's documents: the XDG documents folder, else ~/Documents, else ~
  CommonAppData,    // data shared by all users: /var/lib
  LocalAppData,     // the user's application data: XDG_DATA_HOME, else ~/.local/share
  ProgramFiles,     // /opt
  CommonDocuments,  // documents shared by all users: /srv
};

/// The folder without a trailing separator, or "" when it cannot be determined (no home).
std::string SpecialFolderPath(SpecialFolder aFolder);

/// The special folder a Windows CSIDL number stands for; empty for the numbers the system never asks for.
std::optional<SpecialFolder> SpecialFolderFromCsidl(int aCsidl);

/// The folder-browse dialog. A library has no window of its own, so the dialog is whatever the host's UI
/// services install here; the default behaves as a dialog the user cancelled. Titles and paths are UTF-8;
/// the result is the chosen folder, or "" when cancelled.
using BrowseForFolderHook = std::string (*)(const std::string& aTitle, int aFlags);
/// Installs a hook (nullptr restores the default) and returns the one it replaces.
BrowseForFolderHook SetBrowseForFolderHook(BrowseForFolderHook aHook);
std::string BrowseForFolder(const std::string& aTitle, int aFlags);

} // namespace nvs::platform::shell
