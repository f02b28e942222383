// The settings objects' test kit: this suite's server (the classes are linked in, not loaded), an owner of
// engine objects standing in for nvsGovX, and late-bound calls by name through IDispatch as a host makes
// them.
#pragma once

#include "classes/nvsEmailSettings.h"
#include "classes/nvsHttpSettings.h"
#include "classes/nvsPrintSettings.h"
#include "classes/nvsSignerSettings.h"

#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace nvs::test {

/// What an nvsGovX holds of the settings: the engine objects and the settings objects over them. Released,
/// it frees the engine objects first and drops its settings references afterwards, as nvsGovX does.
class SettingsOwner {
public:
  SettingsOwner();
  ~SettingsOwner() { Release(); }
  SettingsOwner(const SettingsOwner&) = delete;
  SettingsOwner& operator=(const SettingsOwner&) = delete;

  void Release();

  TnvsEngineOwner<TnvsHttp> http;
  TnvsEngineOwner<TnvsSigner> signer;
  TnvsEngineOwner<TnvsEmail> email;
  TnvsEngineOwner<TnvsCustomGovPrint> print;
  platform::com::ComPtr<THttpSettings> httpSettings;
  platform::com::ComPtr<TSignerSettings> signerSettings;
  platform::com::ComPtr<TEmailSettings> emailSettings;
  platform::com::ComPtr<TPrintSettings> printSettings;
};

/// A name or value in a test's messages.
inline std::string u8(StringView aText) {
  return StringToUtf8(aText);
}

inline VARIANT TextArg(std::u16string_view aText) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocStringLen(aText.data(), static_cast<UINT>(aText.size()));
  return value;
}
inline VARIANT IntArg(int32_t aValue) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = aValue;
  return value;
}
inline VARIANT BoolArg(VARIANT_BOOL aValue) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = aValue;
  return value;
}

/// A late-bound view of an object, as a script host uses it: members by name, values as VARIANTs.
class Late {
public:
  explicit Late(IUnknown* aObject);
  /// One of our objects, by its own IUnknown.
  template <class Object>
  requires std::is_base_of_v<AutoObjectCore, Object>
  explicit Late(Object* aObject) : Late(aObject->innerUnknown()) {}

  DISPID idOf(const char16_t* aName);
  /// The property's value, or a failure of the test.
  String text(const char16_t* aName);
  int32_t integer(const char16_t* aName);
  VARIANT_BOOL boolean(const char16_t* aName);
  platform::com::ComPtr<IDispatch> object(const char16_t* aName);
  /// A property read or put (the value taken over); the status, with the description of a failure kept.
  HRESULT get(const char16_t* aName, VARIANT* aResult);
  HRESULT put(const char16_t* aName, VARIANT aValue, WORD aFlags = DISPATCH_PROPERTYPUT);
  /// The description of the last failed call's exception information.
  const String& description() const { return description_; }
  IDispatch* dispatch() const { return dispatch_.get(); }

private:
  HRESULT invoke(DISPID aId, WORD aFlags, DISPPARAMS& aParams, VARIANT* aResult);

  platform::com::ComPtr<IDispatch> dispatch_;
  String description_;
};

/// A text property and the engine object's value behind it.
struct EngineText {
  const char16_t* name;
  std::function<String()> engine;
};
/// Writes "valor de ", the property's name and each of aEndings to each property in turn, and expects the engine
/// object and a read of the property to give the text back as written.
void ExpectTextsReachTheEngine(Late& aSettings, const std::vector<EngineText>& aProperties,
                               const std::vector<String>& aEndings);

} // namespace nvs::test
