// Components, elements and the typed parts: naming, prototypes and the conversion table of every part.
#include "lib/product/nbComponents.h"

#include "base/nvsExceptions.h"
#include "base/nvsFloatFormat.h"
#include "base/nvsNumberText.h"

#include <cmath>
#include <limits>

namespace nvs {

void TnbComponent::SetName(const String& aValue) {
  // The name can be set only once. An empty name counts as unset, so SetName("") leaves the
  // component still nameable.
  if (!FName.empty())
    throw EnbHashException(u"Não se pode renomear um componente");
  FName = aValue;
}

void TnbComponent::LoadDefaults(const String& /*aFileName*/) {}

std::unique_ptr<TnbComponent> TnbComponent::Prototype() const {
  std::unique_ptr<TnbComponent> copy;
  try {
    // Any failure of NewInstance is rethrown as EnbPrototypeException, carrying the class name and
    // the original message.
    copy = NewInstance();
  } catch (...) {
    const CaughtException failure = DescribeException(std::current_exception());
    throw EnbPrototypeException::CreateFmt(u"Erro ao prototipar classe \"%s\": %s",
                                           {ClassName(), failure.message});
  }
  copy->FHelpText = FHelpText;
  copy->FRepositoryCategory = FRepositoryCategory;
  // Assigned directly rather than through SetName, so the rename check never applies to the copy.
  copy->FName = FName;
  copy->SetFactoryName(FFactoryName);
  copy->SetXSDFile(FXSDFile);
  return copy;
}

// --- TnbElement: every representation refused, by name and class.

void TnbElement::conversionError(const char16_t* aTarget) const {
  // Always raises. The As and SetAs bodies below rely on this and never reach the end of a
  // non-void function.
  throw EnbElementConversionException::CreateFmt(u"o Elemento %s:%s não pode ser convertido para %s",
                                                 {Name(), ClassName(), aTarget});
}

bool TnbElement::AsBoolean() const {
  conversionError(u"Boolean");
}
TDateTime TnbElement::AsDateTime() const {
  conversionError(u"TDateTime");
}
double TnbElement::AsFloat() const {
  conversionError(u"Float");
}
int32_t TnbElement::AsInteger() const {
  conversionError(u"Integer");
}
String TnbElement::AsString() const {
  conversionError(u"String");
}
// The read and the write of objects are spelled differently; hosts' logs hold both.
TnvsLoggableObject* TnbElement::AsObject() const {
  conversionError(u"Tobject");
}
TnbStream* TnbElement::AsStream() const {
  conversionError(u"TStream");
}
void TnbElement::SetAsBoolean(bool /*aValue*/) {
  conversionError(u"Boolean");
}
void TnbElement::SetAsDateTime(TDateTime /*aValue*/) {
  conversionError(u"TDateTime");
}
void TnbElement::SetAsFloat(double /*aValue*/) {
  conversionError(u"Float");
}
void TnbElement::SetAsInteger(int32_t /*aValue*/) {
  conversionError(u"Integer");
}
void TnbElement::SetAsString(const String& /*aValue*/) {
  conversionError(u"String");
}
void TnbElement::SetAsObject(std::unique_ptr<TnvsLoggableObject> /*aValue*/) {
  conversionError(u"TObject");
}
void TnbElement::SetAsStream(std::unique_ptr<TnbStream> /*aValue*/) {
  conversionError(u"TStream");
}

bool TnbElement::IsEmpty() const {
  // The base cannot tell whether it holds a value; each typed part that supports the check
  // overrides this.
  throw EnbElementIsEmptyException::CreateFmt(u"Não foi possível verificar se o elemento %s:%s possui valor",
                                              {Name(), ClassName()});
}

void TnbElement::Erase() {
  // Each kind is cleared through a setter. On an element whose class does not override that
  // setter, Erase raises the conversion error.
  switch (FKind) {
  case TnbElementKind::ekInteger:
  case TnbElementKind::ekFloat:
  case TnbElementKind::ekDateTime:
    // Float and date kinds are cleared through the integer setter, so their classes must accept
    // SetAsInteger.
    SetAsInteger(0);
    break;
  case TnbElementKind::ekString:
  case TnbElementKind::ekXML:
  case TnbElementKind::ekMemo:
    SetAsString(String());
    break;
  case TnbElementKind::ekBoolean:
    SetAsBoolean(false);
    break;
  // These kinds have no scalar form to reset and are left as they are.
  case TnbElementKind::ekNone:
  case TnbElementKind::ekObject:
  case TnbElementKind::ekObjectList:
  case TnbElementKind::ekBinary:
    break;
  }
}

std::unique_ptr<TnbComponent> TnbElement::Prototype() const {
  auto copy = TnbComponent::Prototype();
  // The cast assumes NewInstance made an object of this same class.
  static_cast<TnbElement&>(*copy).FKind = FKind;
  return copy;
}

std::unique_ptr<TnbComponent> TnbPart::Prototype() const {
  auto copy = TnbElement::Prototype();
  auto& part = static_cast<TnbPart&>(*copy);
  part.FRequired = FRequired;
  part.FRange = FRange;
  return copy;
}

// --- The typed parts.

bool TnbIntegerPart::AsBoolean() const {
  // Only 0 and 1 convert; any other value, for example 2, raises.
  if (Value() != 0 && Value() != 1)
    throw EnbElementConversionException(
        u"Somente é aceito 0 ou 1 para conversão de Integer para valor booleano.");
  return Value() == 1;
}

String TnbIntegerPart::AsString() const {
  return IntToStr(Value());
}

void TnbIntegerPart::SetAsString(const String& aValue) {
  // " 42 " sets 42, and blank text sets 0. Text that does not parse, such as "abc", leaves the
  // value unchanged because the if is false.
  const String text = Trim(aValue);
  int32_t value = 0;
  if (text.empty() || TryStrToInt(text, value))
    SetValue(value);
}

bool TnbIntegerPart::IsEmpty() const {
  return Trim(AsString()).empty();
}

bool TnbStringPart::AsBoolean() const {
  // "TRUE" and "true" give true, and so does "1". Anything else gives false, including " true"
  // with a leading blank, and nothing raises.
  return LowerCase(Value()) == u"true" || Value() == u"1";
}
TDateTime TnbStringPart::AsDateTime() const {
  return StrToDateTime(Value());
}
double TnbStringPart::AsFloat() const {
  return StrToFloat(Value());
}
int32_t TnbStringPart::AsInteger() const {
  return StrToInt(Value());
}
void TnbStringPart::SetAsDateTime(TDateTime aValue) {
  SetValue(DateTimeToStr(aValue));
}
void TnbStringPart::SetAsFloat(double aValue) {
  SetValue(FloatToStr(aValue));
}
void TnbStringPart::SetAsInteger(int32_t aValue) {
  SetValue(IntToStr(aValue));
}
bool TnbStringPart::IsEmpty() const {
  return Trim(Value()).empty();
}

int32_t TnbFloatPart::AsInteger() const {
  // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2.
  const double truncated = std::trunc(Value());
  // Casting a value the integer cannot hold is undefined: refuse it as the integer reader would.
  if (!(truncated >= std::numeric_limits<int32_t>::min() && truncated <= std::numeric_limits<int32_t>::max()))
    throw EConvertError::CreateFmt(u"'%s' is not a valid integer value", {FloatToStr(Value())});
  return static_cast<int32_t>(truncated);
}

String TnbFloatPart::AsString() const {
  return FloatToStr(Value());
}
void TnbFloatPart::SetAsString(const String& aValue) {
  SetValue(StrToFloat(aValue));
}

String TnbDateTimePart::AsString() const {
  // A zero date serves as "no value" and reads as empty text.
  return Value() == 0 ? String() : DateTimeToStr(Value());
}

void TnbDateTimePart::SetAsString(const String& aValue) {
  TDateTime value = 0;
  // Text that does not parse stores 0, which AsString then shows as empty.
  SetValue(TryStrToDateTime(aValue, value) ? value : 0);
}

bool TnbObjectPart::IsEmpty() const {
  // This relies on AsString; where the class does not override it, the base conversion error is
  // raised instead.
  return Trim(AsString()).empty();
}

} // namespace nvs
