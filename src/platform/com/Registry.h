// The registry store that stands in for the Windows registry: one file-backed key tree per root, with
// Windows' key names, read by class activation and written by registration.
#pragma once

#include "platform/com/ComApi.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvs::platform::com {

/// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. The classes root is not a file of its own: it is the view of
/// "Software\Classes" of the user's root over that of the machine's root.
enum class RegistryRoot { CurrentUser, LocalMachine };

/// The key below each root that holds the classes (CLSID, ProgIDs, TypeLib, Interface).
inline constexpr std::u16string_view kClassesKey = u"Software\\Classes";

/// The file of a root: per user "<XDG config>/FendraGovX/registry/HKEY_CURRENT_USER.reg" (XDG_CONFIG_HOME
/// when absolute, else ~/.config); machine-wide "/etc/FendraGovX/registry/HKEY_LOCAL_MACHINE.reg".
NVS_COMRT_API std::filesystem::path RegistryFile(RegistryRoot aRoot);
/// Moves a root to another file (tests); an empty path restores the default.
NVS_COMRT_API void SetRegistryFile(RegistryRoot aRoot, const std::filesystem::path& aFile);

/// One key with its values (REG_SZ texts) and subkeys. Names compare ignoring the case of a..z and keep the
/// case they were first written with; the default value has the empty name.
class NVS_COMRT_API RegistryKey {
public:
  struct Value {
    std::u16string name;
    std::u16string data;
  };

  explicit RegistryKey(std::u16string aName = {});

  const std::u16string& name() const { return name_; }
  /// The key at a path of names separated by "\", or null.
  const RegistryKey* find(std::u16string_view aPath) const;
  RegistryKey* find(std::u16string_view aPath);
  /// The key at a path, made with its missing parents; null for a path with an empty name.
  RegistryKey* create(std::u16string_view aPath);
  /// Removes the key at a path with all it holds; false when there was none.
  bool remove(std::u16string_view aPath);

  std::optional<std::u16string> value(std::u16string_view aName) const;
  void setValue(std::u16string_view aName, std::u16string_view aData);
  bool removeValue(std::u16string_view aName);

  const std::vector<Value>& values() const { return values_; }
  const std::vector<std::unique_ptr<RegistryKey>>& subKeys() const { return subKeys_; }

private:
  RegistryKey* child(std::u16string_view aName) const;

  std::u16string name_;
  std::vector<Value> values_;
  std::vector<std::unique_ptr<RegistryKey>> subKeys_;
};

/// A snapshot of a root (a missing file is an empty tree). Fails (E_UNEXPECTED with error info) when the file
/// cannot be read or is not a registry file.
NVS_COMRT_API HRESULT ReadRegistry(RegistryRoot aRoot, RegistryKey& aTree);

/// A read-modify-write of one root: open() takes the root's file lock and reads the tree; commit() writes the
/// whole tree to a temporary file and renames it over the old one, so readers see the old or the new tree,
/// never a mix. The lock is held until the edit is destroyed.
class NVS_COMRT_API RegistryEdit {
public:
  explicit RegistryEdit(RegistryRoot aRoot);
  ~RegistryEdit();
  RegistryEdit(const RegistryEdit&) = delete;
  RegistryEdit& operator=(const RegistryEdit&) = delete;

  HRESULT open();
  RegistryKey& tree() { return tree_; }
  HRESULT commit();

private:
  RegistryRoot root_;
  std::filesystem::path file_;
  int lockFd_ = -1;
  RegistryKey tree_;
};

/// A value through the classes view: the key in the user's "Software\Classes" when it exists there, else the
/// machine's. aKey is relative to the classes root ("CLSID\{...}\InprocServer32"); aName "" is the default
/// value.
NVS_COMRT_API std::optional<std::u16string> ReadClassesValue(std::u16string_view aKey,
                                                             std::u16string_view aName);

} // namespace nvs::platform::com
