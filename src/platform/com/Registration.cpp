// Registration entries, table-driven: one edit of one root, so a failure leaves the old tree in place.
#include "platform/com/Registration.h"

#include "platform/com/Guid.h"

#include "base/nvsText.h"

#include <dlfcn.h>

#include <filesystem>

namespace nvs::platform::com {
namespace {

std::u16string versionOf(const TypeLibDesc& aLibrary) {
  return nvs::IntToStr(aLibrary.majorVersion) + u"." + nvs::IntToStr(aLibrary.minorVersion);
}

std::u16string classesPath(std::u16string_view aKey) {
  return std::u16string(kClassesKey) + u"\\" + std::u16string(aKey);
}

// Sets the default value (or a named one) of a key, making the key.
void put(RegistryKey& aTree, std::u16string_view aKey, std::u16string_view aName, std::u16string_view aData) {
  aTree.create(classesPath(aKey))->setValue(aName, aData);
}

std::u16string folderOf(const std::u16string& aPath) {
  const std::size_t slash = aPath.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : aPath.substr(0, slash + 1);
}

} // namespace

std::u16string ProgIdOf(const TypeLibDesc& aLibrary, const CoclassDesc& aClass) {
  return std::u16string(aLibrary.name) + u"." + aClass.name;
}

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
  const std::u16string typeLib = u"TypeLib\\" + libid + u"\\" + version;
  put(tree, typeLib, u"", aLibrary.name);
  put(tree, typeLib + u"\\0\\linux64", u"", aServerPath);
  put(tree, typeLib + u"\\FLAGS", u"", u"0");
  put(tree, typeLib + u"\\HELPDIR", u"", folderOf(aServerPath));
  for (uint16_t i = 0; i < aLibrary.interfaceCount; ++i) {
    const InterfaceDesc& iface = *aLibrary.interfaces[i];
    const std::u16string key = u"Interface\\" + GuidToString(*iface.iid);
    put(tree, key, u"", iface.name);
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

} // namespace nvs::platform::com
