// The root of the system's own classes (a shared log hook) and the process-wide singleton base.
#pragma once

#include "base/nvsType.h"

#include <mutex>
#include <optional>
#include <typeindex>

namespace nvs {

/// Root class: carries the log hook that subclasses and owners share. The root itself never calls it.
class TnvsLoggableObject {
public:
  TnvsLoggableObject() = default;
  virtual ~TnvsLoggableObject() = default;
  TnvsLoggableObject(const TnvsLoggableObject&) = default;
  TnvsLoggableObject& operator=(const TnvsLoggableObject&) = default;

  const TnvsOnLogEvent& OnLogEvent() const { return FOnLogEvent; }
  void SetOnLogEvent(TnvsOnLogEvent aValue) { FOnLogEvent = std::move(aValue); }

protected:
  TnvsOnLogEvent FOnLogEvent;
};

/// Base of the process-wide singletons: one object per class, made by Instance<T>() and released by Free().
/// A subclass does its set-up in DoCreate and its clean-up in DoDestroy, never in a constructor of its own,
/// and keeps its default constructor protected so that nothing but Instance makes one.
class TnvsSingleton : public TnvsLoggableObject {
public:
  TnvsSingleton(const TnvsSingleton&) = delete;
  TnvsSingleton& operator=(const TnvsSingleton&) = delete;

  /// The one object of class T, made on first use.
  template <class T> static T& Instance();

  /// Direct construction: always fails with "Construtor inválido para singletons".
  [[noreturn]] static void Create();

  /// Removes the registry entry (running DoDestroy when there was one) and frees the object.
  void Free();

protected:
  TnvsSingleton() = default;
  ~TnvsSingleton() override = default;

  virtual void DoCreate() {}
  virtual void DoDestroy() {}

private:
  using Maker = TnvsSingleton* (*)();
  static TnvsSingleton& instanceOf(std::type_index aClass, Maker aMaker);

  std::optional<std::type_index> registeredAs_;
};

template <class T> T& TnvsSingleton::Instance() {
  static_assert(std::is_base_of_v<TnvsSingleton, T>, "Instance is for singleton classes");
  // Reaches T's protected constructor from a derived class, so that only Instance can make one.
  struct Made final : T {};
  return static_cast<T&>(instanceOf(typeid(T), [] { return static_cast<TnvsSingleton*>(new Made()); }));
}

} // namespace nvs
