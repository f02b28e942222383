// Shared pieces of the COM runtime tests: a private registry per test with the test server registered in it,
// and small builders for VARIANT arguments.
#pragma once

#include "ComTest.h"

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/Registry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nvs::test {

/// Both registry roots moved into a temporary folder for the test's lifetime.
class ScopedRegistry {
public:
  ScopedRegistry() {
    platform::com::SetRegistryFile(platform::com::RegistryRoot::CurrentUser, dir_ / "user.reg");
    platform::com::SetRegistryFile(platform::com::RegistryRoot::LocalMachine, dir_ / "machine.reg");
  }
  ~ScopedRegistry() {
    platform::com::SetRegistryFile(platform::com::RegistryRoot::CurrentUser, {});
    platform::com::SetRegistryFile(platform::com::RegistryRoot::LocalMachine, {});
  }
  const TempDir& dir() const { return dir_; }

  /// Writes the classes entries of a coclass under a root, as registration does.
  static void registerClass(platform::com::RegistryRoot aRoot, const CLSID& aClsid,
                            const std::u16string& aProgId, const std::string& aLibrary) {
    using namespace platform::com;
    RegistryEdit edit(aRoot);
    ASSERT_EQ(edit.open(), S_OK);
    const std::u16string clsid = GuidToString(aClsid);
    const std::u16string classes(kClassesKey);
    edit.tree().create(classes + u"\\CLSID\\" + clsid)->setValue(u"", u"Test Object");
    auto* server = edit.tree().create(classes + u"\\CLSID\\" + clsid + u"\\InprocServer32");
    server->setValue(u"", Utf8ToString(aLibrary));
    server->setValue(u"ThreadingModel", u"Both");
    edit.tree().create(classes + u"\\CLSID\\" + clsid + u"\\ProgID")->setValue(u"", aProgId);
    edit.tree().create(classes + u"\\" + aProgId)->setValue(u"", u"Test Object");
    edit.tree().create(classes + u"\\" + aProgId + u"\\Clsid")->setValue(u"", clsid);
    ASSERT_EQ(edit.commit(), S_OK);
  }

private:
  TempDir dir_;
};

/// VARIANT builders; the caller owns the result.
inline VARIANT TextArg(std::u16string_view aText) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(aText.data(), static_cast<UINT>(aText.size()));
  return v;
}
inline VARIANT IntArg(int32_t aValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = aValue;
  return v;
}

/// The description of the thread's error info, taken out of the slot.
inline std::u16string TakeDescription() {
  platform::com::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK)
    return u"<none>";
  platform::com::BstrPtr text;
  info->GetDescription(text.put());
  return text.text();
}

} // namespace nvs::test
