// The component model's building blocks: named components, elements that hold one value readable and
// writable in seven representations, and the seven typed parts with their conversions.
#pragma once

#include "base/nvsDateTime.h"
#include "base/nvsExceptions.h"
#include "lib/core/nvsBase.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace nvs {

/// A byte stream as the stream part holds it.
class TnbStream {
public:
  TnbStream() = default;
  explicit TnbStream(Bytes aData) : Data(std::move(aData)) {}
  virtual ~TnbStream() = default;
  int64_t Size() const { return static_cast<int64_t>(Data.size()); }
  Bytes Data;
};

/// Gives a model class its name (as messages show it) and a fresh object of exactly its own class, made by
/// its parameterless constructor, for Prototype.
#define NB_COMPONENT_CLASS(Name)                                                                             \
public:                                                                                                      \
  const char16_t* ClassName() const override {                                                               \
    return u"" #Name;                                                                                        \
  }                                                                                                          \
                                                                                                             \
protected:                                                                                                   \
  std::unique_ptr<TnbComponent> NewInstance() const override {                                               \
    return std::make_unique<Name>();                                                                         \
  }                                                                                                          \
                                                                                                             \
public:

class TnbComponent : public TnvsLoggableObject {
public:
  TnbComponent() = default;
  ~TnbComponent() override = default;
  TnbComponent(const TnbComponent&) = delete;
  TnbComponent& operator=(const TnbComponent&) = delete;

  virtual const char16_t* ClassName() const { return u"TnbComponent"; }

  const String& HelpText() const { return FHelpText; }
  void SetHelpText(String aValue) { FHelpText = std::move(aValue); }
  const String& RepositoryCategory() const { return FRepositoryCategory; }
  void SetRepositoryCategory(String aValue) { FRepositoryCategory = std::move(aValue); }
  const String& Name() const { return FName; }
  /// Once named, a component keeps its name: a second write (even of the same name) raises EnbHashException
  /// "Não se pode renomear um componente". The empty text leaves an unnamed component unnamed.
  void SetName(const String& aValue);
  const String& Description() const { return FDescription; }
  void SetDescription(String aValue) { FDescription = std::move(aValue); }
  const String& FactoryName() const { return FFactoryName; }
  virtual void SetFactoryName(const String& aValue) { FFactoryName = aValue; }
  const String& XSDFile() const { return FXSDFile; }
  virtual void SetXSDFile(const String& aValue) { FXSDFile = aValue; }

  /// A hook for subclasses; the model's own classes load nothing.
  virtual void LoadDefaults(const String& aFileName);
  /// A new object of the same class with the help text, category, name, factory name and XSD file copied
  /// (never the description). A failure to make it raises EnbPrototypeException.
  virtual std::unique_ptr<TnbComponent> Prototype() const;

protected:
  virtual std::unique_ptr<TnbComponent> NewInstance() const { return std::make_unique<TnbComponent>(); }

private:
  String FHelpText;
  String FRepositoryCategory;
  String FName;
  String FDescription;
  String FFactoryName;
  String FXSDFile;
};

enum class TnbElementKind : uint8_t {
  ekNone = 0,
  ekObject = 1,
  ekObjectList = 2,
  ekInteger = 3,
  ekString = 4,
  ekFloat = 5,
  ekDateTime = 6,
  ekBoolean = 7,
  ekXML = 8,
  ekBinary = 9,
  ekMemo = 10,
};

/// A component holding one value. Every representation the class does not offer raises
/// EnbElementConversionException naming the element and its class.
class TnbElement : public TnbComponent {
  NB_COMPONENT_CLASS(TnbElement)

  bool Ignore() const { return FIgnore; }
  void SetIgnore(bool aValue) { FIgnore = aValue; }
  bool Changed() const { return FChanged; }
  void SetChanged(bool aValue) { FChanged = aValue; }
  TnbElementKind Kind() const { return FKind; }
  void SetKind(TnbElementKind aValue) { FKind = aValue; }

  virtual bool AsBoolean() const;
  virtual TDateTime AsDateTime() const;
  virtual double AsFloat() const;
  virtual int32_t AsInteger() const;
  virtual String AsString() const;
  /// Borrowed: the element keeps owning what it holds.
  virtual TnvsLoggableObject* AsObject() const;
  virtual TnbStream* AsStream() const;
  virtual void SetAsBoolean(bool aValue);
  virtual void SetAsDateTime(TDateTime aValue);
  virtual void SetAsFloat(double aValue);
  virtual void SetAsInteger(int32_t aValue);
  virtual void SetAsString(const String& aValue);
  /// Takes ownership; the object held before is freed.
  virtual void SetAsObject(std::unique_ptr<TnvsLoggableObject> aValue);
  virtual void SetAsStream(std::unique_ptr<TnbStream> aValue);
  /// Whether the element holds no value; an element that cannot tell raises EnbElementIsEmptyException.
  virtual bool IsEmpty() const;

  /// Empties the value by Kind. Typed parts are ekNone, so it leaves them as they are.
  void Erase();

  /// Kind is copied; Ignore and Changed are not.
  std::unique_ptr<TnbComponent> Prototype() const override;

protected:
  [[noreturn]] void conversionError(const char16_t* aTarget) const;

private:
  TnbElementKind FKind = TnbElementKind::ekNone;
  bool FIgnore = false;
  bool FChanged = false;
};

/// An element with a required flag and a range, carried and copied but interpreted by nothing.
class TnbPart : public TnbElement {
  NB_COMPONENT_CLASS(TnbPart)

  bool Required() const { return FRequired; }
  void SetRequired(bool aValue) { FRequired = aValue; }
  const String& Range() const { return FRange; }
  void SetRange(String aValue) { FRange = std::move(aValue); }

  std::unique_ptr<TnbComponent> Prototype() const override;

private:
  bool FRequired = false;
  String FRange;
};

namespace detail {
template <class T> struct IsUniquePtr : std::false_type {};
template <class T> struct IsUniquePtr<std::unique_ptr<T>> : std::true_type {};
} // namespace detail

/// A part holding one value of type T. Every write marks the part changed, also when the value is the same.
template <class T> class TnbValuedPart : public TnbPart {
public:
  const T& Value() const { return fValue; }
  void SetValue(T aValue) {
    if constexpr (detail::IsUniquePtr<T>::value) {
      // Handing back what is already held must not free it.
      if (aValue.get() == fValue.get()) {
        (void)aValue.release();
        SetChanged(true);
        return;
      }
    }
    fValue = std::move(aValue);
    SetChanged(true);
  }

private:
  T fValue{};
};

class TnbIntegerPart : public TnbValuedPart<int32_t> {
  NB_COMPONENT_CLASS(TnbIntegerPart)
  bool AsBoolean() const override;
  int32_t AsInteger() const override { return Value(); }
  String AsString() const override;
  void SetAsBoolean(bool aValue) override { SetValue(aValue ? 1 : 0); }
  void SetAsInteger(int32_t aValue) override { SetValue(aValue); }
  /// Blanks around are ignored and the empty text is 0; any other text that is not an integer is ignored
  /// silently, Changed included (tolerant reading of hand-written values).
  void SetAsString(const String& aValue) override;
  bool IsEmpty() const override;
};

class TnbStringPart : public TnbValuedPart<String> {
  NB_COMPONENT_CLASS(TnbStringPart)
  bool AsBoolean() const override;
  TDateTime AsDateTime() const override;
  double AsFloat() const override;
  int32_t AsInteger() const override;
  String AsString() const override { return Value(); }
  void SetAsBoolean(bool aValue) override { SetValue(aValue ? u"true" : u"false"); }
  void SetAsDateTime(TDateTime aValue) override;
  void SetAsFloat(double aValue) override;
  void SetAsInteger(int32_t aValue) override;
  void SetAsString(const String& aValue) override { SetValue(aValue); }
  bool IsEmpty() const override;
};

class TnbFloatPart : public TnbValuedPart<double> {
  NB_COMPONENT_CLASS(TnbFloatPart)
  double AsFloat() const override { return Value(); }
  /// Truncated toward zero; a value outside the 32-bit range (or not a number) raises EConvertError.
  int32_t AsInteger() const override;
  String AsString() const override;
  void SetAsFloat(double aValue) override { SetValue(aValue); }
  void SetAsInteger(int32_t aValue) override { SetValue(aValue); }
  /// A text that is not a float raises EConvertError and keeps the value.
  void SetAsString(const String& aValue) override;
  bool IsEmpty() const override { return false; }
};

/// 0 is the empty date-time. A new part holds 0 written through Value, so it starts out changed.
class TnbDateTimePart : public TnbValuedPart<TDateTime> {
  NB_COMPONENT_CLASS(TnbDateTimePart)
  TnbDateTimePart() { SetValue(0); }
  TDateTime AsDateTime() const override { return Value(); }
  String AsString() const override;
  void SetAsDateTime(TDateTime aValue) override { SetValue(aValue); }
  /// A text that is not a date-time stores 0, without error.
  void SetAsString(const String& aValue) override;
  bool IsEmpty() const override { return Value() == 0; }
};

class TnbBooleanPart : public TnbValuedPart<bool> {
  NB_COMPONENT_CLASS(TnbBooleanPart)
  bool AsBoolean() const override { return Value(); }
  String AsString() const override { return Value() ? u"true" : u"false"; }
  void SetAsBoolean(bool aValue) override { SetValue(aValue); }
  /// True only for exactly "true" or "1", case included.
  void SetAsString(const String& aValue) override { SetValue(aValue == u"true" || aValue == u"1"); }
  bool IsEmpty() const override { return false; }
};

/// Owns the object it holds.
class TnbObjectPart : public TnbValuedPart<std::unique_ptr<TnvsLoggableObject>> {
  NB_COMPONENT_CLASS(TnbObjectPart)
  TnvsLoggableObject* AsObject() const override { return Value().get(); }
  void SetAsObject(std::unique_ptr<TnvsLoggableObject> aValue) override { SetValue(std::move(aValue)); }
  /// Asks the text form like the value parts do, which an object part lacks: always raises.
  bool IsEmpty() const override;
};

/// Owns the stream it holds.
class TnbStreamPart : public TnbValuedPart<std::unique_ptr<TnbStream>> {
  NB_COMPONENT_CLASS(TnbStreamPart)
  TnbStream* AsStream() const override { return Value().get(); }
  void SetAsStream(std::unique_ptr<TnbStream> aValue) override { SetValue(std::move(aValue)); }
  bool IsEmpty() const override { return !Value() || Value()->Size() == 0; }
};

/// The component as its subclass T, taking ownership; any other class raises EInvalidCast "Invalid class
/// typecast" and frees it.
template <class T> std::unique_ptr<T> ComponentAs(std::unique_ptr<TnbComponent> aComponent) {
  T* cast = dynamic_cast<T*>(aComponent.get());
  if (!cast)
    throw EInvalidCast(u"Invalid class typecast");
  (void)aComponent.release(); // now owned as T
  return std::unique_ptr<T>(cast);
}

} // namespace nvs
