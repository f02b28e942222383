// Components, elements and the typed parts: naming, prototypes, ownership and the conversion table.
#include "lib/product/nbComponentFactory.h"
#include "lib/product/nbComponents.h"

#include "ProductTestKit.h"

#include "base/nvsFloatFormat.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace nvs {
namespace {

using test::Counted;
using test::Outcome;

class ComponentTest : public test::ProductModelTest {
protected:
  // Creates the component through NorvaBox and moves ownership into a TnbElement pointer. The
  // static_cast relies on the type naming an element class, which holds for the PT_ types used
  // here.
  std::unique_ptr<TnbElement> part(const String& aType, const String& aName = u"e") {
    return std::unique_ptr<TnbElement>(
        static_cast<TnbElement*>(NorvaBoxFactory().CreateComponent(aType, aName).release()));
  }
};

TEST_F(ComponentTest, IsNamedOnlyOnce) {
  TnbComponent component;
  // An empty name on an unnamed component does not fix its name. The first non-empty name is
  // final, and any later call raises, even with the same or an empty name.
  component.SetName(u"");
  EXPECT_EQ(component.Name(), u"");
  component.SetName(u"Nota");
  for (const char16_t* second : {u"Outro", u"Nota", u""}) {
    SCOPED_TRACE(StringToUtf8(second));
    EXPECT_EQ(Outcome([&] {
                component.SetName(second);
                return String();
              }),
              u"EnbHashException: Não se pode renomear um componente");
    EXPECT_EQ(component.Name(), u"Nota");
  }
}

TEST_F(ComponentTest, PrototypeCopiesTheStructureButNeverTheValueOrDescription) {
  for (const char16_t* type : {u"PT_Boolean", u"PT_String", u"PT_Float", u"PT_DateTime", u"PT_Integer",
                               u"PT_Object", u"PT_Stream"}) {
    SCOPED_TRACE(StringToUtf8(type));
    auto original = part(type, u"campo");
    auto& source = static_cast<TnbPart&>(*original);
    source.SetHelpText(u"ajuda");
    source.SetRepositoryCategory(u"categoria");
    source.SetDescription(u"descrição");
    source.SetXSDFile(u"nota.xsd");
    source.SetRequired(true);
    source.SetRange(u"1-9");
    source.SetIgnore(true);
    source.SetChanged(true);
    source.SetKind(TnbElementKind::ekMemo);

    // Of the fields set above, the description and Ignore come back reset, while the structural
    // fields are copied.
    const auto made = original->Prototype();
    const auto& copy = static_cast<const TnbPart&>(*made);
    EXPECT_EQ(String(copy.ClassName()), String(original->ClassName()));
    EXPECT_EQ(copy.Name(), u"campo");
    EXPECT_EQ(copy.HelpText(), u"ajuda");
    EXPECT_EQ(copy.RepositoryCategory(), u"categoria");
    EXPECT_EQ(copy.FactoryName(), u"NorvaBox");
    EXPECT_EQ(copy.XSDFile(), u"nota.xsd");
    EXPECT_EQ(copy.Description(), u"");
    EXPECT_TRUE(copy.Required());
    EXPECT_EQ(copy.Range(), u"1-9");
    EXPECT_EQ(copy.Kind(), TnbElementKind::ekMemo);
    EXPECT_FALSE(copy.Ignore());
  }
  auto text = part(u"PT_String");
  text->SetAsString(u"valor");
  // The value is not copied either.
  EXPECT_EQ(static_cast<TnbElement&>(*text->Prototype()).AsString(), u"");
}

class Refusing : public TnbComponent {
  NB_COMPONENT_CLASS(Refusing)
  Refusing() {
    if (Refuse)
      throw EnvsException(u"sem memória");
  }
  static inline bool Refuse = false;
};

TEST_F(ComponentTest, PrototypeFailureNamesTheClassAndTheCause) {
  Refusing original;
  // Refuse is set only after the original is built, so only the prototype's construction fails.
  Refusing::Refuse = true;
  EXPECT_EQ(Outcome([&] {
              original.Prototype();
              return String();
            }),
            u"EnbPrototypeException: Erro ao prototipar classe \"Refusing\": sem memória");
  // The flag is static and outlives the test, so it is cleared here.
  Refusing::Refuse = false;
}

// The reads and writes list the representations in the same order, so the value of an Op indexes
// its entry in the targets table below.
enum Op {
  rBoolean,
  rDateTime,
  rFloat,
  rInteger,
  rString,
  rObject,
  rStream,
  wBoolean,
  wDateTime,
  wFloat,
  wInteger,
  wString,
  wObject,
  wStream
};

// Runs one accessor on aElement with a harmless argument; reads are rendered as text.
String apply(TnbElement& aElement, Op aOp) {
  switch (aOp) {
  case rBoolean:
    return aElement.AsBoolean() ? u"true" : u"false";
  case rDateTime:
    return FloatToStr(aElement.AsDateTime());
  case rFloat:
    return FloatToStr(aElement.AsFloat());
  case rInteger:
    return IntToStr(aElement.AsInteger());
  case rString:
    return aElement.AsString();
  case rObject:
    return aElement.AsObject() ? u"object" : u"none";
  case rStream:
    return aElement.AsStream() ? u"stream" : u"none";
  case wBoolean:
    aElement.SetAsBoolean(true);
    break;
  case wDateTime:
    aElement.SetAsDateTime(1);
    break;
  case wFloat:
    aElement.SetAsFloat(1);
    break;
  case wInteger:
    aElement.SetAsInteger(1);
    break;
  case wString:
    aElement.SetAsString(u"1");
    break;
  case wObject:
    // The write that stores an object uses a Counted instance.
    aElement.SetAsObject(std::make_unique<Counted>());
    break;
  case wStream:
    aElement.SetAsStream(std::make_unique<TnbStream>());
    break;
  }
  // Writes return empty text, and only reads render a value.
  return String();
}

TEST_F(ComponentTest, EachPartOffersItsRepresentationsAndRefusesTheRest) {
  // The target names appear exactly as the refusal messages spell them, which differ in case
  // between reading and writing an object.
  const char16_t* const targets[] = {u"Boolean", u"TDateTime", u"Float",   u"Integer",   u"String",
                                     u"Tobject", u"TStream",   u"Boolean", u"TDateTime", u"Float",
                                     u"Integer", u"String",    u"TObject", u"TStream"};
  struct Row {
    const char16_t* type;
    const char16_t* className;
    std::set<Op> offered;
  };
  const Row rows[] = {
      {u"PT_Integer", u"TnbIntegerPart", {rBoolean, rInteger, rString, wBoolean, wInteger, wString}},
      {u"PT_String",
       u"TnbStringPart",
       {rBoolean, rDateTime, rFloat, rInteger, rString, wBoolean, wDateTime, wFloat, wInteger, wString}},
      {u"PT_Float", u"TnbFloatPart", {rFloat, rInteger, rString, wFloat, wInteger, wString}},
      {u"PT_DateTime", u"TnbDateTimePart", {rDateTime, rString, wDateTime, wString}},
      {u"PT_Boolean", u"TnbBooleanPart", {rBoolean, rString, wBoolean, wString}},
      {u"PT_Object", u"TnbObjectPart", {rObject, wObject}},
      {u"PT_Stream", u"TnbStreamPart", {rStream, wStream}},
  };
  for (const Row& row : rows) {
    auto element = part(row.type, u"campo");
    for (int op = rBoolean; op <= wStream; ++op) {
      SCOPED_TRACE(StringToUtf8(String(row.type) + u" op " + IntToStr(op)));
      const String refused = String(u"EnbElementConversionException: o Elemento campo:") + row.className +
                             u" não pode ser convertido para " + targets[op];
      // The "=" prefix keeps any successful result from ever equalling a refusal message.
      const String got = Outcome([&] { return String(u"=") + apply(*element, static_cast<Op>(op)); });
      if (row.offered.count(static_cast<Op>(op)))
        EXPECT_NE(got, refused);
      else
        EXPECT_EQ(got, refused);
    }
  }
  // A bare TnbElement has no representation of its own, so even IsEmpty raises.
  TnbElement bare;
  bare.SetName(u"x");
  EXPECT_EQ(
      Outcome([&] { return String(bare.IsEmpty() ? u"1" : u"0"); }),
      u"EnbElementIsEmptyException: Não foi possível verificar se o elemento x:TnbElement possui valor");
}

TEST_F(ComponentTest, ConvertsCellByCell) {
  using Action = std::function<String(TnbElement&)>;
  struct Cell {
    const char16_t* type;
    const char* what;
    Action action;
    const char16_t* expected;
  };
  // Appends the Changed flag, so a cell can show whether a write marked the element. The flag also
  // shows that setting the same value still marks it.
  const auto changed = [](TnbElement& e) { return String(e.Changed() ? u" changed" : u""); };
  // One cell a line reads as the table it is.
  // clang-format off
  const Cell cells[] = {
      // Integer part.
      {u"PT_Integer", "blanks around", [&](TnbElement& e) { e.SetAsString(u" 42 "); return e.AsString() + changed(e); }, u"42 changed"},
      {u"PT_Integer", "empty is zero", [&](TnbElement& e) { e.SetAsInteger(5); e.SetAsString(u""); return e.AsString(); }, u"0"},
      {u"PT_Integer", "hex", [&](TnbElement& e) { e.SetAsString(u"$1F"); return e.AsString(); }, u"31"},
      {u"PT_Integer", "not an integer", [&](TnbElement& e) { e.SetAsInteger(7); e.SetChanged(false); e.SetAsString(u"4x"); return e.AsString() + changed(e); }, u"7"},
      {u"PT_Integer", "negative", [](TnbElement& e) { e.SetAsInteger(-5); return e.AsString(); }, u"-5"},
      {u"PT_Integer", "1 is true", [](TnbElement& e) { e.SetAsInteger(1); return String(e.AsBoolean() ? u"true" : u"false"); }, u"true"},
      {u"PT_Integer", "0 is false", [](TnbElement& e) { return String(e.AsBoolean() ? u"true" : u"false"); }, u"false"},
      {u"PT_Integer", "2 is no Boolean", [](TnbElement& e) { e.SetAsInteger(2); return String(e.AsBoolean() ? u"true" : u"false"); },
       u"EnbElementConversionException: Somente é aceito 0 ou 1 para conversão de Integer para valor booleano."},
      {u"PT_Integer", "Boolean write", [](TnbElement& e) { e.SetAsBoolean(true); return e.AsString(); }, u"1"},
      {u"PT_Integer", "never empty", [](TnbElement& e) { return String(e.IsEmpty() ? u"empty" : u"full"); }, u"full"},
      {u"PT_Integer", "same value still changes", [&](TnbElement& e) { e.SetAsInteger(0); return changed(e); }, u" changed"},
      // String part.
      {u"PT_String", "TRUE", [](TnbElement& e) { e.SetAsString(u"TRUE"); return String(e.AsBoolean() ? u"true" : u"false"); }, u"true"},
      {u"PT_String", "1", [](TnbElement& e) { e.SetAsString(u"1"); return String(e.AsBoolean() ? u"true" : u"false"); }, u"true"},
      {u"PT_String", "yes", [](TnbElement& e) { e.SetAsString(u"yes"); return String(e.AsBoolean() ? u"true" : u"false"); }, u"false"},
      {u"PT_String", "0", [](TnbElement& e) { e.SetAsString(u"0"); return String(e.AsBoolean() ? u"true" : u"false"); }, u"false"},
      {u"PT_String", "Boolean write", [](TnbElement& e) { e.SetAsBoolean(true); return e.AsString(); }, u"true"},
      {u"PT_String", "integer with a leading blank", [](TnbElement& e) { e.SetAsString(u" 42"); return IntToStr(e.AsInteger()); }, u"42"},
      {u"PT_String", "no integer", [](TnbElement& e) { e.SetAsString(u"x"); return IntToStr(e.AsInteger()); },
       u"EConvertError: 'x' is not a valid integer value"},
      {u"PT_String", "float", [](TnbElement& e) { e.SetAsString(u"1,5"); return FloatToStr(e.AsFloat()); }, u"1,5"},
      {u"PT_String", "float with a point", [](TnbElement& e) { e.SetAsString(u"1.5"); return FloatToStr(e.AsFloat()); },
       u"EConvertError: '1.5' is not a valid floating point value"},
      {u"PT_String", "date-time", [](TnbElement& e) { e.SetAsString(u"15/01/2024 13:45:00"); return DateTimeToStr(e.AsDateTime()); }, u"15/01/2024 13:45:00"},
      {u"PT_String", "ISO date", [](TnbElement& e) { e.SetAsString(u"2024-01-15"); return DateTimeToStr(e.AsDateTime()); },
       u"EConvertError: '2024-01-15' is not a valid date and time"},
      {u"PT_String", "integer write", [](TnbElement& e) { e.SetAsInteger(-3); return e.AsString(); }, u"-3"},
      {u"PT_String", "float write", [](TnbElement& e) { e.SetAsFloat(-2.7); return e.AsString(); }, u"-2,7"},
      {u"PT_String", "date write", [](TnbElement& e) { e.SetAsDateTime(EncodeDate(2024, 1, 15)); return e.AsString(); }, u"15/01/2024"},
      {u"PT_String", "blank is empty", [](TnbElement& e) { e.SetAsString(u"  "); return String(e.IsEmpty() ? u"empty" : u"full"); }, u"empty"},
      {u"PT_String", "text is full", [](TnbElement& e) { e.SetAsString(u" a "); return String(e.IsEmpty() ? u"empty" : u"full"); }, u"full"},
      // Float part.
      {u"PT_Float", "truncates", [](TnbElement& e) { e.SetAsFloat(-2.7); return IntToStr(e.AsInteger()); }, u"-2"},
      {u"PT_Float", "truncates up", [](TnbElement& e) { e.SetAsFloat(2.7); return IntToStr(e.AsInteger()); }, u"2"},
      {u"PT_Float", "too big for an integer", [](TnbElement& e) { e.SetAsFloat(3e9); return IntToStr(e.AsInteger()); },
       u"EConvertError: '3000000000' is not a valid integer value"},
      {u"PT_Float", "not a number", [](TnbElement& e) { e.SetAsFloat(std::numeric_limits<double>::quiet_NaN()); return IntToStr(e.AsInteger()); },
       u"EConvertError: 'NAN' is not a valid integer value"},
      {u"PT_Float", "text", [](TnbElement& e) { e.SetAsString(u"1,5"); return FloatToStr(e.AsFloat()); }, u"1,5"},
      {u"PT_Float", "bad text keeps", [](TnbElement& e) { e.SetAsFloat(4); e.SetChanged(false); String r = Outcome([&] { e.SetAsString(u"abc"); return String(); }); return r + u" " + e.AsString() + (e.Changed() ? u" changed" : u""); },
       u"EConvertError: 'abc' is not a valid floating point value 4"},
      {u"PT_Float", "big", [](TnbElement& e) { e.SetAsFloat(1e20); return e.AsString(); }, u"1E20"},
      {u"PT_Float", "small", [](TnbElement& e) { e.SetAsFloat(0.00001); return e.AsString(); }, u"1E-5"},
      {u"PT_Float", "integer write", [](TnbElement& e) { e.SetAsInteger(3); return e.AsString(); }, u"3"},
      {u"PT_Float", "never empty", [](TnbElement& e) { return String(e.IsEmpty() ? u"empty" : u"full"); }, u"full"},
      // Date-time part.
      {u"PT_DateTime", "new", [&](TnbElement& e) { return u"[" + e.AsString() + u"]" + (e.IsEmpty() ? u" empty" : u"") + changed(e); }, u"[] empty changed"},
      {u"PT_DateTime", "text", [](TnbElement& e) { e.SetAsString(u"15/01/2024 13:45"); return e.AsString(); }, u"15/01/2024 13:45:00"},
      {u"PT_DateTime", "midnight", [](TnbElement& e) { e.SetAsDateTime(EncodeDate(2024, 1, 15)); return e.AsString(); }, u"15/01/2024"},
      {u"PT_DateTime", "not a date", [&](TnbElement& e) { e.SetAsDateTime(45000); e.SetChanged(false); e.SetAsString(u"2024-01-15"); return FloatToStr(e.AsDateTime()) + changed(e); }, u"0 changed"},
      {u"PT_DateTime", "time only", [](TnbElement& e) { e.SetAsDateTime(0.25); return e.AsString(); }, u"30/12/1899 06:00:00"},
      // Boolean part.
      {u"PT_Boolean", "True is not true", [](TnbElement& e) { e.SetAsString(u"True"); return e.AsString(); }, u"false"},
      {u"PT_Boolean", "true", [](TnbElement& e) { e.SetAsString(u"true"); return e.AsString(); }, u"true"},
      {u"PT_Boolean", "1", [](TnbElement& e) { e.SetAsString(u"1"); return String(e.AsBoolean() ? u"true" : u"false"); }, u"true"},
      {u"PT_Boolean", "never empty", [](TnbElement& e) { return String(e.IsEmpty() ? u"empty" : u"full"); }, u"full"},
      // Object and stream parts.
      {u"PT_Object", "cannot tell empty", [](TnbElement& e) { return String(e.IsEmpty() ? u"empty" : u"full"); },
       u"EnbElementConversionException: o Elemento e:TnbObjectPart não pode ser convertido para String"},
      {u"PT_Stream", "no stream", [](TnbElement& e) { return String(e.IsEmpty() ? u"empty" : u"full"); }, u"empty"},
      {u"PT_Stream", "empty stream", [](TnbElement& e) { e.SetAsStream(std::make_unique<TnbStream>()); return String(e.IsEmpty() ? u"empty" : u"full"); }, u"empty"},
      {u"PT_Stream", "bytes", [](TnbElement& e) { e.SetAsStream(std::make_unique<TnbStream>("ab")); return String(e.IsEmpty() ? u"empty" : u"full"); }, u"full"},
  };
  // clang-format on
  for (const Cell& cell : cells) {
    // Text that fails to convert behaves differently per part. The integer part keeps its value
    // without raising or marking, the float part raises and keeps both value and flag, and the
    // date-time part stores 0 and marks itself changed.
    SCOPED_TRACE(StringToUtf8(cell.type) + ": " + cell.what);
    // Each cell gets a fresh part named "e", which is the name in the object part's message.
    auto element = part(cell.type);
    // Outcome turns raised exceptions into text, so successful and failing cells sit in one table.
    EXPECT_EQ(Outcome([&] { return cell.action(*element); }), cell.expected);
  }
}

TEST_F(ComponentTest, ObjectAndStreamPartsOwnWhatTheyHold) {
  // Alive is static, so it is reset before counting.
  Counted::Alive = 0;
  {
    auto holder = part(u"PT_Object");
    holder->SetAsObject(std::make_unique<Counted>());
    TnvsLoggableObject* first = holder->AsObject();
    EXPECT_EQ(Counted::Alive, 1);
    // Handing back the pointer it already holds, wrapped in a new unique_ptr, is recognised as the
    // same object. It is kept and not freed, so the count stays at 1.
    holder->SetAsObject(std::unique_ptr<TnvsLoggableObject>(first)); // the same object again: kept
    EXPECT_EQ(holder->AsObject(), first);
    EXPECT_EQ(Counted::Alive, 1);
    // Storing a different object frees the one held before, so only one is alive.
    holder->SetAsObject(std::make_unique<Counted>()); // a new one frees the old
    EXPECT_EQ(Counted::Alive, 1);
    EXPECT_NE(holder->AsObject(), nullptr);
  }
  // Leaving the scope destroys the holder, and with it the object it owns.
  EXPECT_EQ(Counted::Alive, 0);
  auto stream = part(u"PT_Stream");
  stream->SetAsStream(std::make_unique<TnbStream>("abc"));
  stream->SetAsStream(std::make_unique<TnbStream>("de"));
  // A size of 2 shows the second stream replaced the first.
  EXPECT_EQ(stream->AsStream()->Size(), 2);
}

TEST_F(ComponentTest, EraseEmptiesByKindOnly) {
  struct Case {
    const char16_t* type;
    TnbElementKind kind;
    const char16_t* before;
    const char16_t* after;
  };
  // The rows show that Erase acts by kind: ekNone and ekBinary leave the value alone, while the
  // other kinds reset it to the part's empty form, 0 or false.
  const Case cases[] = {
      {u"PT_String", TnbElementKind::ekNone, u"x", u"x"},
      {u"PT_Integer", TnbElementKind::ekNone, u"5", u"5"},
      {u"PT_String", TnbElementKind::ekString, u"x", u""},
      {u"PT_String", TnbElementKind::ekMemo, u"x", u""},
      {u"PT_Integer", TnbElementKind::ekInteger, u"5", u"0"},
      {u"PT_Float", TnbElementKind::ekFloat, u"2,5", u"0"},
      {u"PT_Boolean", TnbElementKind::ekBoolean, u"true", u"false"},
      {u"PT_String", TnbElementKind::ekBinary, u"x", u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.type) + " kind " + std::to_string(static_cast<int>(c.kind)));
    auto element = part(c.type);
    element->SetAsString(c.before);
    // The kind is set after the value, so Erase always has a value to act on.
    element->SetKind(c.kind);
    element->Erase();
    EXPECT_EQ(element->AsString(), c.after);
  }
}

} // namespace
} // namespace nvs
