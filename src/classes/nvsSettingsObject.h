// The base of the settings objects: thin automation views onto one engine object of an nvsGovX. Each
// property converts between the COM types and the engine's, and reads or writes the engine object; a
// failure reaches the host as E_UNEXPECTED with the message unchanged.
#pragma once

#include "server/nvsComServer.h"

#include "platform/com/ComPtr.h"

#include "base/nvsExceptions.h"
#include "base/nvsText.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace nvs {

/// The description of every engine-backed member of a settings object that views no engine object: one
/// made directly through its class factory, or one the host kept after its nvsGovX was released.
inline constexpr const char16_t* kSettingsNotBound =
    u"Objeto de configurações não está vinculado a um objeto nvsGovX.";

/// The number of certificate kinds (ckMemory to ckSmartCard), the range of CertificateType.
inline constexpr int32_t kCertificateKinds = 5;

/// Owns one engine object for an nvsGovX. The settings objects it hands out hold only a link, which breaks
/// when the owner frees the object, so a settings object the host keeps longer fails cleanly instead of
/// reaching freed memory.
template <class Engine> class TnvsEngineOwner {
public:
  TnvsEngineOwner() : engine_(std::make_shared<Engine>()) {}
  TnvsEngineOwner(const TnvsEngineOwner&) = delete;
  TnvsEngineOwner& operator=(const TnvsEngineOwner&) = delete;

  Engine& operator*() const { return *engine_; }
  Engine* operator->() const { return engine_.get(); }
  /// What a settings object keeps.
  std::weak_ptr<Engine> Link() const { return engine_; }
  /// Frees the engine object (nvsGovX does so first when it goes); its settings objects are detached.
  void Free() { engine_.reset(); }

private:
  std::shared_ptr<Engine> engine_;
};

/// A settings object over Engine with the dual interface Interface. Members are written with the helpers
/// below, each one statement: the engine object stays alive for the call, and a detached object fails.
template <class Interface, class Engine> class TnvsSettingsObject : public TnvsAutoObject<Interface> {
protected:
  TnvsSettingsObject(const platform::com::CoclassDesc& aClass, std::weak_ptr<Engine> aEngine)
      : TnvsAutoObject<Interface>(aClass), engine_(std::move(aEngine)) {}

  const std::weak_ptr<Engine>& link() const { return engine_; }

  /// The engine object; fails with kSettingsNotBound when there is none.
  std::shared_ptr<Engine> engine() const {
    std::shared_ptr<Engine> engine = engine_.lock();
    if (!engine)
      throw Exception(kSettingsNotBound);
    return engine;
  }

  /// A text read: the out parameter is null until the value is there.
  template <class Getter> HRESULT getText(BSTR* aValue, Getter&& aGetter) {
    return this->SafeCall([&] {
      *aValue = nullptr;
      const String value = aGetter(*engine());
      *aValue = platform::com::BstrPtr(value).detach();
    });
  }
  /// A Boolean read: -1 or 0.
  template <class Getter> HRESULT getBool(VARIANT_BOOL* aValue, Getter&& aGetter) {
    return this->SafeCall([&] { *aValue = aGetter(*engine()) ? VARIANT_TRUE : VARIANT_FALSE; });
  }
  /// Any other read: the value as the getter converts it.
  template <class Value, class Getter> HRESULT getValue(Value* aValue, Getter&& aGetter) {
    return this->SafeCall([&] { *aValue = aGetter(*engine()); });
  }
  template <class Setter> HRESULT set(Setter&& aSetter) {
    return this->SafeCall([&] { aSetter(*engine()); });
  }

  static String textOf(BSTR aValue) { return platform::com::BstrToString(aValue); }
  static bool boolOf(VARIANT_BOOL aValue) { return aValue != 0; }

  /// The engine's enumeration value of a type-library enumeration value, refused outside 0 to aCount - 1
  /// (the engine indexes fixed tables with it).
  template <class EngineEnum, class LibraryEnum>
  static EngineEnum ordinalOf(LibraryEnum aValue, int32_t aCount, const char16_t* aProperty) {
    const auto ordinal = static_cast<int32_t>(aValue);
    if (ordinal < 0 || ordinal >= aCount)
      throw Exception(u"Valor inválido para " + String(aProperty) + u": " + IntToStr(ordinal));
    return static_cast<EngineEnum>(ordinal);
  }

private:
  std::weak_ptr<Engine> engine_;
};

} // namespace nvs
