// Registration entries, table-driven: one edit of one root, so a failure leaves the old tree in place.
#include "platform/com/Registration.h"

#include "platform/com/Guid.h"

#include "base/nvsText.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace nvs::platform::com {
namespace {

// Major 1 and minor 0 give "1.0", the version key under the library's LIBID.
std::u16string versionOf(const TypeLibDesc& aLibrary) {
  return nvs::IntToStr(aLibrary.majorVersion) + u"." + nvs::IntToStr(aLibrary.minorVersion);
}

// Keys handled here are relative to kClassesKey, while the edit's tree is rooted above it, so
// every write and removal goes through this prefix.
std::u16string classesPath(std::u16string_view aKey) {
  return std::u16string(kClassesKey) + u"\\" + std::u16string(aKey);
}

// Sets the default value (or a named one) of a key, making the key.
void put(RegistryKey& aTree, std::u16string_view aKey, std::u16string_view aName, std::u16string_view aData) {
  // An empty aName writes the key's default value, the value the readers below look up with
  // value(u"").
  aTree.create(classesPath(aKey))->setValue(aName, aData);
}

std::u16string folderOf(const std::u16string& aPath) {
  // "/opt/x/libsrv.so" gives "/opt/x/" with its trailing slash; a path with no slash gives an
  // empty folder.
  const std::size_t slash = aPath.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : aPath.substr(0, slash + 1);
}

// Two GUID texts naming the same GUID (the registry keeps what was written, in either case).
bool SameGuidText(std::u16string_view aLeft, std::u16string_view aRight) {
  return nvs::SameText(aLeft, aRight);
}

// A missing key, missing subkey or missing default value all read as an empty text, so callers
// compare without null checks.
std::u16string defaultValue(const RegistryKey* aKey, std::u16string_view aSubKey) {
  const RegistryKey* key = aKey ? aKey->find(aSubKey) : nullptr;
  return key ? key->value(u"").value_or(u"") : u"";
}

// Removes a class's key and the ProgID key that points back at it.
bool removeClass(RegistryKey& aClasses, const std::u16string& aClsid) {
  const RegistryKey* key = aClasses.find(u"CLSID\\" + aClsid);
  if (!key)
    return false;
  const std::u16string progId = defaultValue(key, u"ProgID");
  // The ProgID goes only when its Clsid points back at this class, so a ProgID since registered
  // for another class survives.
  if (!progId.empty() && SameGuidText(defaultValue(aClasses.find(progId), u"Clsid"), aClsid))
    aClasses.remove(progId);
  aClasses.remove(u"CLSID\\" + aClsid);
  return true;
}

// Removes the versions of the type libraries registered with aServerPath; returns the libraries left with
// no version, whose interfaces go too.
std::vector<std::u16string> removeLibraries(RegistryKey& aClasses, std::u16string_view aServerPath,
                                            std::size_t& aRemoved) {
  std::vector<std::u16string> emptied;
  RegistryKey* libraries = aClasses.find(u"TypeLib");
  if (!libraries)
    return emptied;
  std::vector<std::u16string> libids;
  // Names are gathered first, so no key is removed while its parent's subKeys() is being walked.
  for (const auto& library : libraries->subKeys())
    libids.push_back(library->name());
  for (const std::u16string& libid : libids) {
    RegistryKey* library = libraries->find(libid);
    std::vector<std::u16string> versions;
    for (const auto& version : library->subKeys())
      if (defaultValue(version.get(), u"0\\linux64") == aServerPath)
        versions.push_back(version->name());
    for (const std::u16string& version : versions)
      library->remove(version);
    // aRemoved counts library versions on top of the classes the caller has already counted.
    aRemoved += versions.size();
    // A library is dropped only when this call emptied it; one that already had no versions is
    // left alone and its interfaces are kept.
    if (!versions.empty() && library->subKeys().empty()) {
      libraries->remove(libid);
      emptied.push_back(libid);
    }
  }
  return emptied;
}

void removeInterfacesOf(RegistryKey& aClasses, const std::vector<std::u16string>& aLibids) {
  RegistryKey* interfaces = aClasses.find(u"Interface");
  // With no library emptied there is nothing to match, so no interface is touched.
  if (!interfaces || aLibids.empty())
    return;
  std::vector<std::u16string> gone;
  for (const auto& iface : interfaces->subKeys())
    for (const std::u16string& libid : aLibids)
      if (SameGuidText(defaultValue(iface.get(), u"TypeLib"), libid))
        gone.push_back(iface->name());
  for (const std::u16string& iid : gone)
    interfaces->remove(iid);
}

} // namespace

std::u16string ProgIdOf(const TypeLibDesc& aLibrary, const CoclassDesc& aClass) {
  return std::u16string(aLibrary.name) + u"." + aClass.name;
}

// dladdr names the loaded module containing aAddress; a relative name is made absolute and
// normalised, and if that fails the raw name is kept. A null address, or one outside any module,
// gives an empty text.
std::u16string ModuleFileOf(const void* aAddress) {
  Dl_info info{};
  if (!aAddress || ::dladdr(aAddress, &info) == 0 || !info.dli_fname)
    return {};
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
  return nvs::Utf8ToString(ec ? std::string(info.dli_fname) : path.lexically_normal().string());
}

HRESULT RegisterServerEntries(const TypeLibDesc& aLibrary, RegistryRoot aRoot,
                              const std::u16string& aServerPath, const std::u16string& aThreading) {
  RegistryEdit edit(aRoot);
  if (HRESULT hr = edit.open(); FAILED(hr))
    return hr;
  RegistryKey& tree = edit.tree();
  const std::u16string libid = GuidToString(*aLibrary.libid);
  const std::u16string version = versionOf(aLibrary);
  // TypeLib\{LIBID}\major.minor holds the library name, and its 0\linux64 subkey the server path
  // that RemoveServerEntries compares exactly.
  const std::u16string typeLib = u"TypeLib\\" + libid + u"\\" + version;
  put(tree, typeLib, u"", aLibrary.name);
  put(tree, typeLib + u"\\0\\linux64", u"", aServerPath);
  put(tree, typeLib + u"\\FLAGS", u"", u"0");
  put(tree, typeLib + u"\\HELPDIR", u"", folderOf(aServerPath));
  for (uint16_t i = 0; i < aLibrary.interfaceCount; ++i) {
    const InterfaceDesc& iface = *aLibrary.interfaces[i];
    const std::u16string key = u"Interface\\" + GuidToString(*iface.iid);
    put(tree, key, u"", iface.name);
    // Each interface points back at its library by LIBID, the value removeInterfacesOf compares,
    // with the version as a named value beside it.
    put(tree, key + u"\\TypeLib", u"", libid);
    put(tree, key + u"\\TypeLib", u"Version", version);
  }
  for (uint16_t c = 0; c < aLibrary.coclassCount; ++c) {
    const CoclassDesc& coclass = aLibrary.coclasses[c];
    const std::u16string clsid = GuidToString(*coclass.clsid);
    const std::u16string progId = ProgIdOf(aLibrary, coclass);
    const std::u16string key = u"CLSID\\" + clsid;
    put(tree, key, u"", coclass.doc);
    put(tree, key + u"\\InprocServer32", u"", aServerPath);
    put(tree, key + u"\\InprocServer32", u"ThreadingModel", aThreading);
    // The ProgID is written in both directions, CLSID\{CLSID}\ProgID and ProgID\Clsid, so
    // removeClass can confirm the ProgID still points back before deleting it.
    put(tree, key + u"\\ProgID", u"", progId);
    put(tree, key + u"\\Version", u"", version);
    put(tree, key + u"\\TypeLib", u"", libid);
    put(tree, progId, u"", coclass.doc);
    put(tree, progId + u"\\Clsid", u"", clsid);
  }
  return edit.commit();
}

HRESULT UnregisterServerEntries(const TypeLibDesc& aLibrary, RegistryRoot aRoot) {
  RegistryEdit edit(aRoot);
  if (HRESULT hr = edit.open(); FAILED(hr))
    return hr;
  RegistryKey& tree = edit.tree();
  const std::u16string libid = GuidToString(*aLibrary.libid);
  tree.remove(classesPath(u"TypeLib\\" + libid + u"\\" + versionOf(aLibrary)));
  // The LIBID key goes only when no other version or value remains under it, so other versions
  // stay registered.
  if (const RegistryKey* library = tree.find(classesPath(u"TypeLib\\" + libid));
      library && library->subKeys().empty() && library->values().empty())
    tree.remove(classesPath(u"TypeLib\\" + libid));
  for (uint16_t i = 0; i < aLibrary.interfaceCount; ++i)
    tree.remove(classesPath(u"Interface\\" + GuidToString(*aLibrary.interfaces[i]->iid)));
  for (uint16_t c = 0; c < aLibrary.coclassCount; ++c) {
    const CoclassDesc& coclass = aLibrary.coclasses[c];
    tree.remove(classesPath(u"CLSID\\" + GuidToString(*coclass.clsid)));
    tree.remove(classesPath(ProgIdOf(aLibrary, coclass)));
  }
  return edit.commit();
}

// Finds the classes whose InprocServer32 default equals aServerPath exactly, case included, then
// the library versions with that path, and removes the interfaces of libraries left empty.
HRESULT RemoveServerEntries(RegistryRoot aRoot, std::u16string_view aServerPath, std::size_t& aRemoved) {
  aRemoved = 0;
  RegistryEdit edit(aRoot);
  if (HRESULT hr = edit.open(); FAILED(hr))
    return hr;
  RegistryKey* classes = edit.tree().find(kClassesKey);
  if (!classes)
    return S_OK;
  std::vector<std::u16string> served;
  if (const RegistryKey* clsids = classes->find(u"CLSID"))
    for (const auto& key : clsids->subKeys())
      if (defaultValue(key.get(), u"InprocServer32") == aServerPath)
        served.push_back(key->name());
  for (const std::u16string& clsid : served)
    aRemoved += removeClass(*classes, clsid) ? 1 : 0;
  removeInterfacesOf(*classes, removeLibraries(*classes, aServerPath, aRemoved));
  // When nothing was found the edit is dropped uncommitted, and the result is S_OK with aRemoved
  // 0.
  return aRemoved ? edit.commit() : S_OK;
}

HRESULT RemoveClassEntries(RegistryRoot aRoot, const CLSID& aClass, std::size_t& aRemoved) {
  aRemoved = 0;
  RegistryEdit edit(aRoot);
  if (HRESULT hr = edit.open(); FAILED(hr))
    return hr;
  RegistryKey* classes = edit.tree().find(kClassesKey);
  // A class that is not registered is not an error: S_OK with aRemoved 0, and nothing is
  // committed.
  if (!classes || !removeClass(*classes, GuidToString(aClass)))
    return S_OK;
  aRemoved = 1;
  return edit.commit();
}

} // namespace nvs::platform::com
