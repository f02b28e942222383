// Initialisation counters, GUID texts and class activation: registry look-up, then the server library loaded
// with dlopen and asked for its class factory, as in-process activation does.
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guid.h"
#include "platform/com/Registry.h"

#include "base/nvsFormat.h"
#include "base/nvsHex.h"
#include "base/nvsText.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace nvs::platform::com {
namespace {

// No apartments exist here: initialisation only counts, per thread, so that the first call answers S_OK and
// the later ones S_FALSE, as callers that pair their calls expect.
thread_local unsigned tInitCount = 0;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();

// The server libraries this process loaded for activation, kept until CoFreeUnusedLibraries finds them idle.
struct LoadedLibrary {
  // The path exactly as read from the registry and converted to UTF-8; loadServer reuses an entry
  // only when this string matches byte for byte.
  std::string path;
  // The dlopen handle; the list owns it, and only CoFreeUnusedLibraries closes it and drops the
  // entry.
  void* handle;
};

// One mutex guards the vector; loadServer and CoFreeUnusedLibraries each hold it for their whole
// scan, so no search runs while an entry is being added or erased.
struct LibraryList {
  std::mutex lock;
  std::vector<LoadedLibrary> libraries;
};

// A function-local static is built on the first call, with an initialisation that C++ makes
// thread-safe, so activation from another static constructor still finds it ready.
LibraryList& loadedLibraries() {
  static LibraryList instance;
  return instance;
}

// Gives the handle already loaded for aPath, else loads it; the lock is held across dlopen, so two
// threads activating the same server add one entry.
HRESULT loadServer(const std::string& aPath, void*& aHandle) {
  auto& list = loadedLibraries();
  std::lock_guard guard(list.lock);
  for (const auto& library : list.libraries) {
    if (library.path == aPath) {
      aHandle = library.handle;
      return S_OK;
    }
  }
  // RTLD_NOW makes an unresolved symbol fail here, as CO_E_DLLNOTFOUND, instead of at a later
  // call; RTLD_LOCAL keeps the server's symbols out of other libraries' lookups.
  aHandle = ::dlopen(aPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!aHandle) {
    const char* why = ::dlerror();
    ReportFailure(nvs::Utf8ToString(why ? why : aPath.c_str()));
    return CO_E_DLLNOTFOUND;
  }
  // Only a successful load is recorded, so a failed path is tried again on the next activation.
  list.libraries.push_back({aPath, aHandle});
  return S_OK;
}

} // namespace

std::u16string GuidToString(const GUID& aGuid) {
  OLECHAR buffer[40];
  const int length = StringFromGUID2(aGuid, buffer, 40);
  // StringFromGUID2 returns 39, the 38 characters plus the NUL; length - 1 drops the NUL, and a 0
  // return gives an empty text.
  return std::u16string(buffer, static_cast<std::size_t>(length > 0 ? length - 1 : 0));
}

std::optional<GUID> StringToGuid(std::u16string_view aText) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  static constexpr std::size_t kLength = 38;
  if (aText.size() != kLength || aText.front() != u'{' || aText.back() != u'}')
    return std::nullopt;
  uint8_t bytes[16];
  std::size_t byte = 0;
  // i walks the text between the braces: positions 9, 14, 19 and 24 must be dashes, and each other
  // pair makes one byte, e.g. positions 1 and 2 make bytes[0]; 32 digits give exactly 16 bytes.
  for (std::size_t i = 1; i < kLength - 1;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (aText[i] != u'-')
        return std::nullopt;
      ++i;
      continue;
    }
    const int high = HexDigitValue(aText[i]);
    const int low = HexDigitValue(aText[i + 1]);
    if (high < 0 || low < 0 || byte >= 16)
      return std::nullopt;
    bytes[byte++] = static_cast<uint8_t>(high * 16 + low);
    i += 2;
  }
  if (byte != 16)
    return std::nullopt;
  GUID guid;
  // Data1 to Data3 are built as numbers from the digits in text order, so "{00020400-..." gives
  // Data1 0x00020400 on any byte order; Data4 is copied byte for byte.
  guid.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid.Data4, bytes + 8, 8);
  return guid;
}

} // namespace nvs::platform::com

using namespace nvs::platform::com;

extern "C" {

HRESULT CoInitialize(void* pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void* /*pvReserved*/, DWORD /*dwCoInit*/) {
  // Only the count changes: the first call on a thread gives S_OK, each later one S_FALSE, and the
  // threading flag is ignored.
  return tInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize(void) {
  // Stopping at zero keeps an unpaired extra call from wrapping the unsigned count, which would
  // make every later initialisation answer S_FALSE.
  if (tInitCount > 0)
    --tInitCount;
}

BOOL IsEqualGUID(REFGUID rguid1, REFGUID rguid2) {
  return std::memcmp(&rguid1, &rguid2, sizeof(GUID)) == 0;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // 39 units are needed, the 38 characters and the NUL; the return counts the NUL, so it is 39 on
  // success and 0 otherwise.
  if (!lpsz || cchMax < 39)
    return 0;
  uint8_t bytes[16] = {static_cast<uint8_t>(rguid.Data1 >> 24), static_cast<uint8_t>(rguid.Data1 >> 16),
                       static_cast<uint8_t>(rguid.Data1 >> 8),  static_cast<uint8_t>(rguid.Data1),
                       static_cast<uint8_t>(rguid.Data2 >> 8),  static_cast<uint8_t>(rguid.Data2),
                       static_cast<uint8_t>(rguid.Data3 >> 8),  static_cast<uint8_t>(rguid.Data3)};
  std::memcpy(bytes + 8, rguid.Data4, 8);
  int out = 0;
  lpsz[out++] = u'{';
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of upper-case hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      lpsz[out++] = u'-';
    lpsz[out++] = static_cast<OLECHAR>(kDigits[bytes[i] >> 4]);
    lpsz[out++] = static_cast<OLECHAR>(kDigits[bytes[i] & 15]);
  }
  lpsz[out++] = u'}';
  lpsz[out++] = 0;
  return out;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
  if (!lpsz || !pclsid)
    return E_INVALIDARG;
  std::u16string_view text(lpsz);
  if (auto guid = StringToGuid(text)) {
    *pclsid = *guid;
    return S_OK;
  }
  // Activation accepts a ProgID where a class ID text is expected.
  if (!text.empty() && text.front() != u'{')
    return CLSIDFromProgID(lpsz, pclsid);
  *pclsid = GUID_NULL;
  // A text starting with '{' that does not parse is never taken for a ProgID; the output is set to
  // GUID_NULL.
  return CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
  if (!lpsz || !lpiid)
    return E_INVALIDARG;
  if (auto guid = StringToGuid(lpsz)) {
    *lpiid = *guid;
    return S_OK;
  }
  // Unlike CLSIDFromString, no ProgID is tried, and *lpiid is left untouched on failure.
  return E_INVALIDARG;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid) {
  if (!lpszProgID || !lpclsid)
    return E_INVALIDARG;
  *lpclsid = GUID_NULL;
  try {
    const std::u16string progId(lpszProgID);
    // A backslash would let the ProgID reach a key other than its own Clsid key, so it is refused.
    if (progId.empty() || progId.find(u'\\') != std::u16string::npos)
      return CO_E_CLASSSTRING;
    // The empty value name reads the key's default value.
    auto text = ReadClassesValue(progId + u"\\Clsid", u"");
    if (!text)
      return CO_E_CLASSSTRING;
    auto guid = StringToGuid(*text);
    if (!guid)
      return CO_E_CLASSSTRING;
    *lpclsid = *guid;
    return S_OK;
  } catch (...) { // nothing may unwind into a C caller
    return E_OUTOFMEMORY;
  }
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD /*dwClsContext*/, void* /*pvReserved*/, REFIID riid,
                         void** ppv) {
  if (!ppv)
    return E_POINTER;
  *ppv = nullptr;
  try {
    // dwClsContext and pvReserved are ignored: only the class's InprocServer32 entry is consulted.
    auto path = ReadClassesValue(u"CLSID\\" + GuidToString(rclsid) + u"\\InprocServer32", u"");
    if (!path || path->empty())
      return REGDB_E_CLASSNOTREG;
    // Only a full path: a bare name would let the loader's search path choose which code runs.
    const std::string file = nvs::StringToUtf8(*path);
    if (file.front() != '/') {
      ReportFailure(nvs::Format(u"Caminho de servidor não absoluto: %s", {*path}));
      return CO_E_DLLNOTFOUND;
    }
    void* handle = nullptr;
    if (HRESULT hr = loadServer(file, handle); FAILED(hr))
      return hr;
    // The export is looked up on every call; when it is missing the library stays loaded and
    // listed.
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!getClassObject)
      return CO_E_ERRORINDLL;
    return getClassObject(rclsid, riid, ppv);
  } catch (...) { // nothing may unwind into a C caller
    return E_OUTOFMEMORY;
  }
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
  if (!ppv)
    return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  // The class object is asked for IClassFactory, whose CreateInstance then makes the instance;
  // aggregation is left to that factory.
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr))
    return hr;
  return factory->CreateInstance(pUnkOuter, riid, ppv);
}

void CoFreeUnusedLibraries(void) {
  auto& list = loadedLibraries();
  std::lock_guard guard(list.lock);
  for (auto it = list.libraries.begin(); it != list.libraries.end();) {
    auto canUnload = reinterpret_cast<CanUnloadNowFn>(::dlsym(it->handle, "DllCanUnloadNow"));
    // Only S_OK unloads; S_FALSE, any other result or a missing DllCanUnloadNow keeps the library,
    // and erase gives the next entry so the iterator is not advanced on that branch.
    if (canUnload && canUnload() == S_OK) {
      ::dlclose(it->handle);
      it = list.libraries.erase(it);
    } else {
      ++it;
    }
  }
}

} // extern "C"
