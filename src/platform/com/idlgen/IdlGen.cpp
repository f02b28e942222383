// Build-time generator: reads one interface description (.idl, our own line format) and writes the host
// header (C and C++ views of every interface) and the static dispatch tables, so that the two can never
// disagree.
//
// Usage: nvs_idlgen <input.idl> <include-root> <out-header> <out-tables-header> <tables-header-include>
//                   <out-tables-source>
//
// Format, one statement per line, "#" starts a comment:
//   library <Name> <{LIBID}> version <major>.<minor> lcid <n>
//   import "<path relative to include-root>.idl"             (its header is the same path ending in .h)
//   enum <Name> <{GUID}> ... <value> = <n> ... end
//   interface <Name> <{IID}> dual ["doc"] ... end             (derives from IDispatch)
//   dispinterface <Name> <{IID}> ["doc"] ... end
//     method <Name> <DispID> [(<params>)] [: <Type> [<ResultName>]]
//     get|put|property <Name> <DispID> [(<index params>)] : <Type>
//   coclass <Name> <{CLSID}> "doc" default <Interface> [source <Dispinterface>]
// A parameter is [out|inout] <name>: <Type> [= <default>]; a default makes it optional.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every error is thrown as a Failure; main prints its message and exits with 1.
struct Failure {
  std::string message;
};

// Messages read "file:line: what", for example "lib.idl:12: expected end of line".
[[noreturn]] void fail(const std::string& aFile, int aLine, const std::string& aWhat) {
  throw Failure{aFile + ":" + std::to_string(aLine) + ": " + aWhat};
}

struct Guid {
  // Normalised by parseGuid to the 8-4-4-4-12 form in upper case; the numeric fields feed
  // guidInitializer.
  std::string text; // without braces, upper case
  unsigned long data1 = 0;
  unsigned data2 = 0, data3 = 0;
  unsigned data4[8] = {};
};

enum class Direction { In, Out, InOut, RetVal };

struct Param {
  std::string name;
  std::string type;
  Direction direction = Direction::In;
  bool optional = false;
  // A text default keeps the quotes parseParam adds around it, which is how emitTablesSource tells
  // a text from a number.
  std::string defaultValue; // as written: a number, true/false, or a quoted text
};

enum class Kind { Method, Get, Put };

struct Member {
  std::string name;
  int dispid = 0;
  Kind kind = Kind::Method;
  // parseMember appends the result as a RetVal parameter, or the assigned value as an In parameter
  // for a put, after the declared ones.
  std::vector<Param> params; // including the retval or the put value
  // Kept for the error messages of checkInterface and checkLibrary, which run after parsing has
  // moved past the line.
  int line = 0;
};

struct Interface {
  std::string name;
  Guid iid;
  bool dual = false;
  std::string doc;
  std::vector<Member> members;
  // Imported types are resolved by name like the file's own, but no header lines or tables are
  // emitted for them.
  bool imported = false;
};

struct EnumType {
  std::string name;
  Guid guid;
  std::vector<std::pair<std::string, long>> values;
  bool imported = false;
};

struct Coclass {
  std::string name;
  Guid clsid;
  std::string doc;
  std::string defaultInterface;
  std::string source;
};

struct Library {
  std::string name;
  Guid libid;
  int major = 1, minor = 0;
  long lcid = 0;
  // Header paths, each an import's .idl path ending in .h instead.
  std::vector<std::string> imports; // header paths
  std::vector<Interface> interfaces;
  std::vector<EnumType> enums;
  std::vector<Coclass> coclasses;
};

// ---- lexing ----

struct Token {
  enum class Type { Word, Guid, Text, Punct } type;
  std::string text;
};

// Works on one line at a time; '#' starts a comment only outside quotes, since a text is consumed
// whole before the next character is examined.
std::vector<Token> tokenize(const std::string& aLine, const std::string& aFile, int aNumber) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < aLine.size()) {
    const char c = aLine[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '{') {
      const std::size_t end = aLine.find('}', i);
      if (end == std::string::npos)
        fail(aFile, aNumber, "unterminated GUID");
      // The GUID text is taken between the braces unchecked; parseGuid validates it.
      tokens.push_back({Token::Type::Guid, aLine.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else if (c == '"') {
      std::string text;
      ++i;
      while (i < aLine.size() && aLine[i] != '"') {
        // A backslash is dropped and the character after it kept, so \" yields a quote inside the
        // text.
        if (aLine[i] == '\\' && i + 1 < aLine.size())
          ++i;
        text += aLine[i++];
      }
      if (i >= aLine.size())
        fail(aFile, aNumber, "unterminated text");
      ++i;
      tokens.push_back({Token::Type::Text, text});
    } else if (c == '(' || c == ')' || c == ',' || c == ':' || c == '=') {
      tokens.push_back({Token::Type::Punct, std::string(1, c)});
      ++i;
    } else {
      std::string word;
      // Words also take '-', '.' and '_', so "-4", "1.0", "0x10" and "_NewEnum" each stay a single
      // token.
      while (i < aLine.size() && (std::isalnum(static_cast<unsigned char>(aLine[i])) || aLine[i] == '_' ||
                                  aLine[i] == '-' || aLine[i] == '.'))
        word += aLine[i++];
      if (word.empty())
        fail(aFile, aNumber, std::string("unexpected character '") + c + "'");
      tokens.push_back({Token::Type::Word, word});
    }
  }
  return tokens;
}

// Expects five hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by dashes, with nothing after
// them.
Guid parseGuid(const std::string& aText, const std::string& aFile, int aLine) {
  Guid guid;
  static const int kGroups[] = {8, 4, 4, 4, 12};
  std::string hex;
  std::size_t pos = 0;
  for (int g = 0; g < 5; ++g) {
    for (int k = 0; k < kGroups[g]; ++k, ++pos) {
      if (pos >= aText.size() || !std::isxdigit(static_cast<unsigned char>(aText[pos])))
        fail(aFile, aLine, "bad GUID {" + aText + "}");
      hex += static_cast<char>(std::toupper(static_cast<unsigned char>(aText[pos])));
    }
    if (g < 4 && (pos >= aText.size() || aText[pos++] != '-'))
      fail(aFile, aLine, "bad GUID {" + aText + "}");
  }
  if (pos != aText.size())
    fail(aFile, aLine, "bad GUID {" + aText + "}");
  guid.text = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
              "-" + hex.substr(20);
  guid.data1 = std::stoul(hex.substr(0, 8), nullptr, 16);
  guid.data2 = static_cast<unsigned>(std::stoul(hex.substr(8, 4), nullptr, 16));
  guid.data3 = static_cast<unsigned>(std::stoul(hex.substr(12, 4), nullptr, 16));
  // data4 takes the last sixteen hex digits, two per byte, so the fourth group and the fifth
  // together form its eight bytes.
  for (int b = 0; b < 8; ++b)
    guid.data4[b] = static_cast<unsigned>(std::stoul(hex.substr(16 + 2 * b, 2), nullptr, 16));
  return guid;
}

// ---- parsing ----

class Parser {
public:
  // root_ is the include root that import paths are joined to, whatever the directory of the
  // importing file.
  Parser(Library& aLibrary, std::string aRoot) : lib_(aLibrary), root_(std::move(aRoot)) {}

  // An open interface or enumeration block is marked by iface or enumType; both point into lib_'s
  // vectors, which stay put because no statement inside a block appends to them. An import
  // recurses with aImported set.
  void parseFile(const std::string& aPath, bool aImported) {
    std::ifstream in(aPath);
    if (!in)
      throw Failure{"cannot read " + aPath};
    std::string line;
    int number = 0;
    Interface* iface = nullptr;
    EnumType* enumType = nullptr;
    while (std::getline(in, line)) {
      ++number;
      const std::vector<Token> t = tokenize(line, aPath, number);
      if (t.empty())
        continue;
      // file_ and line_ drive error() and expect(); tokenize reports its own errors with aPath and
      // number directly.
      file_ = aPath;
      line_ = number;
      const std::string& head = t[0].text;
      if (iface || enumType) {
        // "end" closes a block only when alone on its line.
        if (head == "end" && t.size() == 1) {
          iface = nullptr;
          enumType = nullptr;
        } else if (iface) {
          parseMember(t, *iface);
        } else {
          if (t.size() != 3 || t[1].text != "=")
            error("expected <value> = <number>");
          // Base 0 reads decimal, a 0x prefix as hex and a leading 0 as octal, so "010" is 8.
          enumType->values.emplace_back(t[0].text, std::stol(t[2].text, nullptr, 0));
        }
        continue;
      }
      if (head == "library") {
        // The top file's library statement defines the library; an imported file's is skipped, and
        // so are its coclasses below.
        if (aImported)
          continue;
        // Token positions: 1 name, 2 LIBID, 4 the "<major>.<minor>" word, 6 the locale number.
        expect(t.size() == 7 && t[2].type == Token::Type::Guid && t[3].text == "version" &&
                   t[5].text == "lcid",
               "library <Name> {LIBID} version <m>.<n> lcid <n>");
        lib_.name = t[1].text;
        lib_.libid = parseGuid(t[2].text, file_, line_);
        const std::size_t dot = t[4].text.find('.');
        expect(dot != std::string::npos, "version <m>.<n>");
        lib_.major = std::stoi(t[4].text.substr(0, dot));
        lib_.minor = std::stoi(t[4].text.substr(dot + 1));
        lib_.lcid = std::stol(t[6].text);
      } else if (head == "import") {
        expect(t.size() == 2 && t[1].type == Token::Type::Text, "import \"path.idl\"");
        const std::string& path = t[1].text;
        expect(path.size() > 4 && path.substr(path.size() - 4) == ".idl", "an import names an .idl file");
        // Only the top file's imports become #include lines; imports nested deeper are parsed for
        // their types alone.
        if (!aImported)
          lib_.imports.push_back(path.substr(0, path.size() - 4) + ".h");
        // The recursive call overwrites file_ and line_; restoring them keeps later errors
        // pointing into this file.
        const std::string file = file_;
        const int lineNo = line_;
        parseFile(root_ + "/" + path, true);
        file_ = file;
        line_ = lineNo;
      } else if (head == "enum") {
        expect(t.size() == 3 && t[2].type == Token::Type::Guid, "enum <Name> {GUID}");
        lib_.enums.push_back({t[1].text, parseGuid(t[2].text, file_, line_), {}, aImported});
        enumType = &lib_.enums.back();
      } else if (head == "interface" || head == "dispinterface") {
        const bool dual = head == "interface";
        std::size_t next = 3;
        expect(t.size() >= 3 && t[2].type == Token::Type::Guid, head + " <Name> {IID} ...");
        if (dual) {
          // "interface" must be followed by "dual"; a dispinterface has no such word.
          expect(t.size() >= 4 && t[3].text == "dual", "interfaces are dual");
          next = 4;
        }
        Interface parsed{t[1].text, parseGuid(t[2].text, file_, line_), dual, {}, {}, aImported};
        if (next < t.size()) {
          // At most one documentation text, and only as the last token.
          expect(t[next].type == Token::Type::Text && next + 1 == t.size(), "an optional \"documentation\"");
          parsed.doc = t[next].text;
        }
        lib_.interfaces.push_back(parsed);
        iface = &lib_.interfaces.back();
      } else if (head == "coclass") {
        if (aImported)
          continue;
        expect(t.size() >= 6 && t[2].type == Token::Type::Guid && t[3].type == Token::Type::Text &&
                   t[4].text == "default",
               "coclass <Name> {CLSID} \"doc\" default <Interface> [source <Dispinterface>]");
        Coclass c{t[1].text, parseGuid(t[2].text, file_, line_), t[3].text, t[5].text, {}};
        // A coclass line has exactly six tokens, or eight when it ends with "source
        // <Dispinterface>".
        if (t.size() == 8 && t[6].text == "source")
          c.source = t[7].text;
        else
          expect(t.size() == 6, "source <Dispinterface>");
        lib_.coclasses.push_back(c);
      } else {
        error("unknown statement '" + head + "'");
      }
    }
    // End of file inside a block is an error, reported at the file's last line.
    if (iface || enumType)
      error("missing end");
  }

private:
  void error(const std::string& aWhat) { fail(file_, line_, aWhat); }
  void expect(bool aCondition, const std::string& aWhat) {
    if (!aCondition)
      error("expected " + aWhat);
  }

  // "out Count: long = 0" gives direction Out, name Count, type long, optional with default "0";
  // the caller guarantees aPos is inside aTokens.
  Param parseParam(const std::vector<Token>& aTokens, std::size_t& aPos) {
    Param p;
    if (aTokens[aPos].text == "out" || aTokens[aPos].text == "inout") {
      p.direction = aTokens[aPos].text == "out" ? Direction::Out : Direction::InOut;
      ++aPos;
    }
    expect(aPos + 2 < aTokens.size() && aTokens[aPos + 1].text == ":", "<name>: <Type>");
    p.name = aTokens[aPos].text;
    p.type = aTokens[aPos + 2].text;
    aPos += 3;
    if (aPos < aTokens.size() && aTokens[aPos].text == "=") {
      expect(aPos + 1 < aTokens.size(), "a default value");
      const Token& value = aTokens[aPos + 1];
      p.optional = true;
      p.defaultValue = value.type == Token::Type::Text ? "\"" + value.text + "\"" : value.text;
      aPos += 2;
    }
    return p;
  }

  void parseMember(const std::vector<Token>& t, Interface& aIface) {
    const std::string& head = t[0].text;
    expect(head == "method" || head == "get" || head == "put" || head == "property",
           "method, get, put, property or end");
    expect(t.size() >= 3, "<kind> <Name> <DispID>");
    Member m;
    m.name = t[1].text;
    // stoi accepts negative DispIDs such as -4; a non-numeric one throws std::invalid_argument,
    // which main reports without a file and line.
    m.dispid = std::stoi(t[2].text);
    m.line = line_;
    std::size_t pos = 3;
    std::vector<Param> params;
    if (pos < t.size() && t[pos].text == "(") {
      ++pos;
      // A comma between parameters is skipped when present, so a missing comma is not an error.
      while (pos < t.size() && t[pos].text != ")") {
        params.push_back(parseParam(t, pos));
        if (pos < t.size() && t[pos].text == ",")
          ++pos;
      }
      expect(pos < t.size(), ")");
      ++pos;
    }
    std::string resultType;
    // Without an explicit name the result is called Value: "property Caption 1 : BSTR" yields
    // get_Caption(BSTR* Value) and put_Caption(BSTR Value).
    std::string resultName = "Value";
    if (pos < t.size()) {
      expect(t[pos].text == ":" && pos + 1 < t.size(), ": <Type>");
      resultType = t[pos + 1].text;
      pos += 2;
      if (pos < t.size())
        resultName = t[pos++].text;
    }
    expect(pos == t.size(), "end of line");
    // get, put and property need a type; a method without one has no result parameter.
    if (head != "method")
      expect(!resultType.empty(), "a property type");
    // Each call copies the shared part and appends the result for its own kind, so "property"
    // yields a get and then a put with the same name and DispID.
    auto withResult = [&](Kind aKind) {
      Member member = m;
      member.kind = aKind;
      member.params = params;
      if (aKind == Kind::Put)
        member.params.push_back({resultName, resultType, Direction::In, false, {}});
      else if (!resultType.empty())
        member.params.push_back({resultName, resultType, Direction::RetVal, false, {}});
      aIface.members.push_back(member);
    };
    if (head == "method")
      withResult(Kind::Method);
    // The get is pushed before the put, and that order becomes their vtable order.
    if (head == "get" || head == "property")
      withResult(Kind::Get);
    if (head == "put" || head == "property")
      withResult(Kind::Put);
  }

  Library& lib_;
  std::string root_;
  std::string file_;
  int line_ = 0;
};

// ---- types ----

struct TypeInfo {
  std::string vt;       // VT_ name
  std::string cType;    // the C type of an in value
  std::string guidName; // IID_/ENUM guid constant, or empty
};

class Types {
public:
  explicit Types(const Library& aLib) : lib_(aLib) {}

  // Looks in the built-in names first, then enumerations (VT_I4, the enumeration's own C type),
  // then interfaces of either kind (VT_DISPATCH, a pointer); imported types are found too, as lib_
  // holds them.
  TypeInfo resolve(const std::string& aName, const std::string& aWhere) const {
    static const std::map<std::string, TypeInfo> kBuiltins = {
        {"BSTR", {"VT_BSTR", "BSTR", ""}},
        {"VARIANT_BOOL", {"VT_BOOL", "VARIANT_BOOL", ""}},
        {"long", {"VT_I4", "LONG", ""}},
        {"short", {"VT_I2", "int16_t", ""}},
        {"double", {"VT_R8", "double", ""}},
        {"DATE", {"VT_DATE", "DATE", ""}},
        {"VARIANT", {"VT_VARIANT", "VARIANT", ""}},
        {"IDispatch", {"VT_DISPATCH", "IDispatch*", ""}},
        {"IUnknown", {"VT_UNKNOWN", "IUnknown*", ""}}};
    if (auto it = kBuiltins.find(aName); it != kBuiltins.end())
      return it->second;
    for (const auto& e : lib_.enums)
      if (e.name == aName)
        return {"VT_I4", aName, "GUID_" + aName};
    for (const auto& i : lib_.interfaces)
      if (i.name == aName)
        return {"VT_DISPATCH", aName + "*", "IID_" + aName};
    throw Failure{aWhere + ": unknown type " + aName};
  }

private:
  const Library& lib_;
};

// ---- emitting ----

std::string guidInitializer(const Guid& aGuid) {
  // The fields in GUID struct order, as NVS_DEFINE_GUID takes them; the widest output is well
  // under the 160 bytes.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer,
                "0x%08lX, 0x%04X, 0x%04X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X",
                aGuid.data1, aGuid.data2, aGuid.data3, aGuid.data4[0], aGuid.data4[1], aGuid.data4[2],
                aGuid.data4[3], aGuid.data4[4], aGuid.data4[5], aGuid.data4[6], aGuid.data4[7]);
  return buffer;
}

std::string cppMethodName(const Member& aMember) {
  switch (aMember.kind) {
  case Kind::Method:
    return aMember.name;
  case Kind::Get:
    return "get_" + aMember.name;
  case Kind::Put:
    return "put_" + aMember.name;
  }
  return aMember.name;
}

std::string paramCType(const Types& aTypes, const Param& aParam, const std::string& aWhere) {
  const std::string type = aTypes.resolve(aParam.type, aWhere).cType;
  // Out, InOut and RetVal parameters are all passed as pointers to the C type.
  return aParam.direction == Direction::In ? type : type + "*";
}

// Only quotes and backslashes are escaped; every other byte passes into the u"..." literal
// unchanged.
std::string u16(const std::string& aText) {
  std::string out = "u\"";
  for (char c : aText) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string signature(const Types& aTypes, const Interface& aIface, const Member& aMember, bool aC) {
  std::string out;
  const std::string where = aIface.name + "." + aMember.name;
  bool first = true;
  // The C view adds the interface pointer as the first parameter, named This, which the call
  // macros pass along.
  if (aC) {
    out += aIface.name + "* This";
    first = false;
  }
  for (const auto& p : aMember.params) {
    if (!first)
      out += ", ";
    first = false;
    out += paramCType(aTypes, p, where) + " " + p.name;
  }
  return out;
}

// A DispID may carry each kind only once, and may be shared only by a get and a put: get and put
// at 5 pass, a method and a get at 5 fail.
void checkInterface(const Interface& aIface) {
  std::map<int, std::set<int>> kinds;
  std::set<std::string> names;
  for (const auto& m : aIface.members) {
    const std::string where = aIface.name + "." + m.name + " (line " + std::to_string(m.line) + ")";
    if (!kinds[m.dispid].insert(static_cast<int>(m.kind)).second)
      throw Failure{where + ": DispID " + std::to_string(m.dispid) + " used twice"};
    if (kinds[m.dispid].size() > 1 && kinds[m.dispid].count(static_cast<int>(Kind::Method)))
      throw Failure{where + ": DispID " + std::to_string(m.dispid) + " shared by a method"};
    // Names must be unique except for a put, which repeats its get's name.
    if (m.kind != Kind::Put && !names.insert(m.name).second)
      throw Failure{where + ": member declared twice"};
    // After an optional parameter only a RetVal may be required; a put's appended value is
    // required, so a put with an optional index is refused.
    bool optionalSeen = false;
    for (const auto& p : m.params) {
      if (p.optional)
        optionalSeen = true;
      else if (optionalSeen && p.direction != Direction::RetVal)
        throw Failure{where + ": a required parameter follows an optional one"};
    }
  }
}

// The name of a member's DispID constant: DISPID_<Interface>_<Member>. A leading underscore of the member
// (_NewEnum) is dropped, as a double underscore is reserved in C++; checkLibrary refuses two members whose
// constants would then share a name.
std::string dispidConstant(const Interface& aIface, const Member& aMember) {
  // With a name made only of underscores, start is npos and the whole name is kept.
  const std::size_t start = aMember.name.find_first_not_of('_');
  return "DISPID_" + aIface.name + "_" + aMember.name.substr(start == std::string::npos ? 0 : start);
}

// One DispID constant per member and event (a property's get and put share one), usable in C and C++ alike,
// also as a case label: events arrive at a host's sink by DispID alone.
void emitDispIds(std::ostringstream& aOut, const Interface& aIface) {
  // A property's get and put share a name, so done lets only the first of them define the
  // constant.
  std::set<std::string> done;
  for (const auto& m : aIface.members)
    if (done.insert(m.name).second)
      aOut << "#define " << dispidConstant(aIface, m) << " ((DISPID)" << m.dispid << ")\n";
}

// One call macro per slot, so that a C host writes InvsGovX_get_Version(gov, &text) rather than
// gov->lpVtbl->get_Version(gov, &text).
void emitCallMacros(std::ostringstream& aOut, const Interface& aIface) {
  struct Slot {
    std::string name;
    std::vector<std::string> params;
  };
  // The seven IUnknown and IDispatch slots in vtable order; a dual interface then adds one slot
  // per member in declaration order, while a dispinterface keeps the seven alone.
  std::vector<Slot> slots = {
      {"QueryInterface", {"riid", "ppvObject"}},
      {"AddRef", {}},
      {"Release", {}},
      {"GetTypeInfoCount", {"pctinfo"}},
      {"GetTypeInfo", {"iTInfo", "lcid", "ppTInfo"}},
      {"GetIDsOfNames", {"riid", "rgszNames", "cNames", "lcid", "rgDispId"}},
      {"Invoke", {"dispIdMember", "riid", "lcid", "wFlags", "pDispParams", "pVarResult", "pExcepInfo",
                  "puArgErr"}}};
  if (aIface.dual)
    for (const auto& m : aIface.members) {
      Slot slot{cppMethodName(m), {}};
      for (const auto& p : m.params)
        slot.params.push_back(p.name);
      slots.push_back(slot);
    }
  for (const auto& slot : slots) {
    std::string params = "This";
    for (const auto& p : slot.params)
      params += ", " + p;
    // For example "#define IFoo_get_Bar(This, Value) ((This)->lpVtbl->get_Bar(This, Value))".
    aOut << "#define " << aIface.name << "_" << slot.name << "(" << params << ") ((This)->lpVtbl->" << slot.name
         << "(" << params << "))\n";
  }
}

// Emits GUIDs, DispID constants and enumerations for both languages, then a C++ view and a C view
// of each interface; imported types are skipped, as their own header comes in through the
// includes.
std::string emitHeader(const Library& aLib, const Types& aTypes, const std::string& aSource) {
  std::ostringstream h;
  h << "/* The interfaces, identifiers and enumerations of the " << aLib.name
    << " type library, for C and C++.\n"
    << "   In C every slot of every interface has a call macro: <Interface>_<slot>(This, ...).\n"
    << "   Every member and event has its DispID as DISPID_<Interface>_<Member> (a leading _ dropped).\n"
    << "   Generated from " << aSource << " at build time: edit the description, not this file. */\n"
    << "#pragma once\n\n#include \"platform/com/ComApi.h\"\n";
  for (const auto& imp : aLib.imports)
    h << "#include \"" << imp << "\"\n";
  h << "\nNVS_DEFINE_GUID(LIBID_" << aLib.name << ", " << guidInitializer(aLib.libid) << ");\n";
  for (const auto& i : aLib.interfaces)
    if (!i.imported)
      h << "NVS_DEFINE_GUID(IID_" << i.name << ", " << guidInitializer(i.iid) << ");\n";
  for (const auto& c : aLib.coclasses)
    h << "NVS_DEFINE_GUID(CLSID_" << c.name << ", " << guidInitializer(c.clsid) << ");\n";
  for (const auto& e : aLib.enums)
    if (!e.imported)
      h << "NVS_DEFINE_GUID(GUID_" << e.name << ", " << guidInitializer(e.guid) << ");\n";
  h << "\n";
  for (const auto& i : aLib.interfaces)
    if (!i.imported)
      emitDispIds(h, i);
  h << "\n";
  for (const auto& e : aLib.enums) {
    if (e.imported)
      continue;
    // In C++ an enumeration without a fixed type holds only the values its bits cover, yet a host may pass
    // any 32-bit value: with int underneath, every value it can pass is one the enumeration holds.
    h << "#if defined(__cplusplus)\ntypedef enum " << e.name << " : int {\n#else\ntypedef enum " << e.name
      << " {\n#endif\n";
    for (std::size_t v = 0; v < e.values.size(); ++v)
      h << "  " << e.values[v].first << " = " << e.values[v].second << (v + 1 < e.values.size() ? "," : "")
        << "\n";
    h << "} " << e.name << ";\n";
  }
  h << "\n#if defined(__cplusplus)\n\n";
  for (const auto& i : aLib.interfaces)
    if (!i.imported)
      h << "struct " << i.name << ";\n";
  h << "\n";
  for (const auto& i : aLib.interfaces) {
    if (i.imported)
      continue;
    if (!i.doc.empty())
      h << "/* " << i.doc << " */\n";
    if (!i.dual) {
      h << "struct " << i.name
        << " : public IDispatch {};  /* dispinterface: reached through Invoke only */\n\n";
      continue;
    }
    // Pure virtual members in member order after IDispatch's, the same order as the C vtable below
    // and as the vtableIndex the tables record.
    h << "struct " << i.name << " : public IDispatch {\n";
    for (const auto& m : i.members)
      h << "  virtual HRESULT " << cppMethodName(m) << "(" << signature(aTypes, i, m, false) << ") = 0;\n";
    h << "};\n\n";
  }
  h << "#else /* C */\n\n";
  for (const auto& i : aLib.interfaces)
    if (!i.imported)
      h << "typedef struct " << i.name << " " << i.name << ";\n";
  h << "\n";
  for (const auto& i : aLib.interfaces) {
    if (i.imported)
      continue;
    if (!i.dual) {
      // A dispinterface's vtable holds only the IDispatch slots; its members are reached through
      // Invoke.
      h << "typedef struct " << i.name << "Vtbl {\n  NVS_IDISPATCH_SLOTS(" << i.name << ")\n} " << i.name
        << "Vtbl;\n";
    } else {
      h << "typedef struct " << i.name << "Vtbl {\n  NVS_IDISPATCH_SLOTS(" << i.name << ")\n";
      for (const auto& m : i.members)
        h << "  HRESULT (*" << cppMethodName(m) << ")(" << signature(aTypes, i, m, true) << ");\n";
      h << "} " << i.name << "Vtbl;\n";
    }
    h << "struct " << i.name << " {\n  const " << i.name << "Vtbl* lpVtbl;\n};\n";
    emitCallMacros(h, i);
    h << "\n";
  }
  h << "#endif /* C */\n";
  return h.str();
}

std::string namespaceOf(const Library& aLib) {
  return "nvs::tlb::" + aLib.name;
}

// Declares kLibrary, one InterfaceDesc per interface of this file and a reference per coclass, all
// defined by emitTablesSource.
std::string emitTablesHeader(const Library& aLib, const std::string& aHeaderInclude,
                             const std::string& aSource) {
  std::ostringstream h;
  h << "// The static dispatch tables of the " << aLib.name << " type library, for the server side.\n"
    << "// Generated from " << aSource << " at build time: edit the description, not this file.\n"
    << "#pragma once\n\n#include \"" << aHeaderInclude << "\"\n#include \"platform/com/TypeTables.h\"\n\n"
    << "namespace " << namespaceOf(aLib) << " {\n\n"
    << "extern const nvs::platform::com::TypeLibDesc kLibrary;\n";
  for (const auto& i : aLib.interfaces)
    if (!i.imported)
      h << "extern const nvs::platform::com::InterfaceDesc k" << i.name << ";\n";
  for (const auto& c : aLib.coclasses)
    h << "extern const nvs::platform::com::CoclassDesc& kClass_" << c.name << ";\n";
  h << "\n} // namespace " << namespaceOf(aLib) << "\n";
  return h.str();
}

std::string directionName(Direction aDirection) {
  switch (aDirection) {
  case Direction::In:
    return "In";
  case Direction::Out:
    return "Out";
  case Direction::InOut:
    return "InOut";
  case Direction::RetVal:
    return "RetVal";
  }
  return "In";
}

// For each interface of this file: thunks (dual only), parameter arrays and a FuncDesc array, then
// enumeration values; after them the exported InterfaceDescs, the library's arrays and kLibrary.
std::string emitTablesSource(const Library& aLib, const Types& aTypes, const std::string& aTablesInclude,
                             const std::string& aSource) {
  std::ostringstream s;
  s << "// The static dispatch tables of the " << aLib.name << " type library.\n"
    << "// Generated from " << aSource << " at build time: edit the description, not this file.\n"
    << "#include \"" << aTablesInclude << "\"\n\n"
    << "namespace " << namespaceOf(aLib) << " {\n"
    << "namespace {\n\nusing namespace nvs::platform::com;\n\n";
  for (const auto& i : aLib.interfaces) {
    if (i.imported)
      continue;
    // thunks
    for (std::size_t k = 0; k < i.members.size() && i.dual; ++k) {
      const Member& m = i.members[k];
      const std::string where = i.name + "." + m.name;
      // aArgs is left unnamed when the member has no parameters, since the thunk never reads it.
      s << "HRESULT " << i.name << "_" << k << "(void* aInterface, void* const*"
        << (m.params.empty() ? "" : " aArgs") << ") {\n"
        << "  return static_cast<" << i.name << "*>(aInterface)->" << cppMethodName(m) << "(";
      for (std::size_t p = 0; p < m.params.size(); ++p) {
        const Param& param = m.params[p];
        const std::string type = aTypes.resolve(param.type, where).cType;
        if (p)
          s << ", ";
        if (param.direction == Direction::In)
          s << "*static_cast<" << type << "*>(aArgs[" << p << "])";
        else
          s << "static_cast<" << type << "*>(aArgs[" << p << "])";
      }
      s << ");\n}\n";
    }
    // parameters
    for (std::size_t k = 0; k < i.members.size(); ++k) {
      const Member& m = i.members[k];
      if (m.params.empty())
        continue;
      const std::string where = i.name + "." + m.name;
      s << "const ParamDesc " << i.name << "_" << k << "_params[] = {\n";
      for (const auto& p : m.params) {
        const TypeInfo type = aTypes.resolve(p.type, where);
        std::string number = "0", text = "nullptr";
        // A text default becomes a u"..." literal, true becomes -1 and false 0, and any other
        // default is written as it stands; a required parameter gets 0 and nullptr.
        if (p.optional) {
          if (!p.defaultValue.empty() && p.defaultValue[0] == '"')
            text = "u" + p.defaultValue;
          else if (p.defaultValue == "true")
            number = "-1";
          else if (p.defaultValue == "false")
            number = "0";
          else
            number = p.defaultValue;
        }
        // optional and hasDefault get the same value, since every optional parameter here has a
        // default.
        s << "    {" << u16(p.name) << ", " << type.vt << ", ParamDirection::" << directionName(p.direction)
          << ", " << (p.optional ? "true" : "false") << ", " << (p.optional ? "true" : "false") << ", "
          << number << ", " << text << ", " << u16(p.type) << ", "
          << (type.guidName.empty() ? "nullptr" : "&" + type.guidName) << "},\n";
      }
      s << "};\n";
    }
    s << "const FuncDesc " << i.name << "_funcs[] = {\n";
    for (std::size_t k = 0; k < i.members.size(); ++k) {
      const Member& m = i.members[k];
      const char* invkind = m.kind == Kind::Method ? "INVOKE_FUNC"
                            : m.kind == Kind::Get  ? "INVOKE_PROPERTYGET"
                                                   : "INVOKE_PROPERTYPUT";
      // Dual members record their vtable index k and their thunk; dispinterface members get -1 and
      // no thunk.
      s << "    {" << u16(m.name) << ", " << m.dispid << ", " << invkind << ", "
        << (i.dual ? std::to_string(k) : "-1") << ", "
        << (m.params.empty() ? "nullptr" : i.name + "_" + std::to_string(k) + "_params") << ", "
        << m.params.size() << ", " << (i.dual ? i.name + "_" + std::to_string(k) : "nullptr") << "},\n";
    }
    s << "};\n\n";
  }
  for (const auto& e : aLib.enums) {
    if (e.imported)
      continue;
    s << "const EnumValueDesc " << e.name << "_values[] = {\n";
    for (const auto& v : e.values)
      s << "    {" << u16(v.first) << ", " << v.second << "},\n";
    s << "};\n";
  }
  s << "\n} // namespace\n\n";
  std::size_t ownInterfaces = 0;
  for (const auto& i : aLib.interfaces) {
    if (i.imported)
      continue;
    ++ownInterfaces;
    // Defined with external linkage to match the tables header's declarations; each refers to
    // kLibrary, which that header declares.
    s << "extern const InterfaceDesc k" << i.name << " = {" << u16(i.name) << ", &IID_" << i.name
      << ", TKIND_DISPATCH, "
      << (i.dual ? "TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE"
                 : "TYPEFLAG_FDISPATCHABLE")
      << ", " << (i.doc.empty() ? "nullptr" : u16(i.doc)) << ", " << i.name << "_funcs, " << i.members.size()
      << ", &kLibrary};\n";
  }
  s << "\nnamespace {\n\nconst InterfaceDesc* const kInterfaces[] = {\n";
  for (const auto& i : aLib.interfaces)
    if (!i.imported)
      s << "    &k" << i.name << ",\n";
  s << "};\n";
  // With no coclasses the array is not emitted, as an empty array initializer is ill-formed, and
  // kLibrary gets nullptr with a count of 0; the enumerations below follow the same rule.
  if (!aLib.coclasses.empty()) {
    s << "const CoclassDesc kCoclasses[] = {\n";
    for (const auto& c : aLib.coclasses)
      s << "    {" << u16(c.name) << ", &CLSID_" << c.name << ", " << u16(c.doc) << ", &k"
        << c.defaultInterface << ", " << (c.source.empty() ? "nullptr" : "&k" + c.source) << "},\n";
    s << "};\n";
  }
  std::size_t ownEnums = 0;
  for (const auto& e : aLib.enums)
    if (!e.imported)
      ++ownEnums;
  if (ownEnums) {
    s << "const EnumDesc kEnums[] = {\n";
    for (const auto& e : aLib.enums)
      if (!e.imported)
        s << "    {" << u16(e.name) << ", &GUID_" << e.name << ", " << e.name << "_values, "
          << e.values.size() << "},\n";
    s << "};\n";
  }
  s << "\n} // namespace\n\n";
  s << "extern const TypeLibDesc kLibrary = {" << u16(aLib.name) << ", &LIBID_" << aLib.name << ", "
    << aLib.major << ", " << aLib.minor << ", " << aLib.lcid << ", kInterfaces, " << ownInterfaces << ", "
    << (aLib.coclasses.empty() ? "nullptr" : "kCoclasses") << ", " << aLib.coclasses.size() << ", "
    << (ownEnums ? "kEnums" : "nullptr") << ", " << ownEnums << "};\n";
  // Each kClass_ reference names its coclass's entry by position in kCoclasses.
  for (std::size_t c = 0; c < aLib.coclasses.size(); ++c)
    s << "const CoclassDesc& kClass_" << aLib.coclasses[c].name << " = kCoclasses[" << c << "];\n";
  s << "\n} // namespace " << namespaceOf(aLib) << "\n";
  (void)aTypes;
  return s.str();
}

// A library statement is required; since an imported one is skipped, only the top file can supply
// it.
void checkLibrary(const Library& aLib) {
  if (aLib.name.empty())
    throw Failure{"no library statement"};
  std::set<std::string> constants;
  for (const auto& i : aLib.interfaces) {
    if (i.imported)
      continue;
    checkInterface(i);
    std::set<std::string> members;
    // The members set lets a property's get and put pass once; the constants set spans all
    // interfaces, so interface "A_B" member "C" and interface "A" member "B_C" both give
    // DISPID_A_B_C and are refused.
    for (const auto& m : i.members)
      if (members.insert(m.name).second && !constants.insert(dispidConstant(i, m)).second)
        throw Failure{i.name + "." + m.name + " (line " + std::to_string(m.line) + "): its constant " +
                      dispidConstant(i, m) + " is another member's"};
  }
  // The default must name a dual interface and a given source a dispinterface; imported interfaces
  // count too.
  for (const auto& c : aLib.coclasses) {
    bool found = false, sourceFound = c.source.empty();
    for (const auto& i : aLib.interfaces) {
      found = found || (i.name == c.defaultInterface && i.dual);
      sourceFound = sourceFound || (i.name == c.source && !i.dual);
    }
    if (!found || !sourceFound)
      throw Failure{"coclass " + c.name + ": unknown default or source interface"};
  }
}

// Writes only when the content changed, so that an unchanged description rebuilds nothing.
void writeIfChanged(const std::string& aPath, const std::string& aText) {
  {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream old;
    old << in.rdbuf();
    // A missing file leaves in failed, so it is written; equal content returns without touching
    // the file.
    if (in && old.str() == aText)
      return;
  }
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
  if (!out)
    throw Failure{"cannot write " + aPath};
}

} // namespace

int main(int argc, char** argv) {
  // The program name plus the six arguments of the usage line; exit code 2 means bad usage, 1 a
  // failure, 0 success.
  if (argc != 7) {
    std::fprintf(
        stderr,
        "usage: %s <input.idl> <include-root> <out-header> <out-tables-header> <tables-header-include> "
        "<out-tables-source>\n",
        argv[0]);
    return 2;
  }
  try {
    Library lib;
    Parser parser(lib, argv[2]);
    // Parsing and checking finish before any file is written; type names are resolved later, while
    // each text is built.
    parser.parseFile(argv[1], false);
    checkLibrary(lib);
    Types types(lib);
    std::string source = argv[1];
    // Only the file name goes into the "Generated from" lines; with no slash, npos + 1 is 0 and
    // the whole name stays.
    source = source.substr(source.find_last_of('/') + 1);
    std::string header = argv[3];
    std::string headerInclude = header.substr(header.find_last_of('/') + 1);
    // The tables include the host header by the same relative path the tables header is included with.
    std::string tablesInclude = argv[5];
    const std::size_t slash = tablesInclude.find_last_of('/');
    // With argv[5] "gen/FooTables.h" and a header named Foo.h, the tables header includes
    // "gen/Foo.h"; the tables source includes argv[5] itself.
    if (slash != std::string::npos)
      headerInclude = tablesInclude.substr(0, slash + 1) + headerInclude;
    writeIfChanged(argv[3], emitHeader(lib, types, source));
    writeIfChanged(argv[4], emitTablesHeader(lib, headerInclude, source));
    writeIfChanged(argv[6], emitTablesSource(lib, types, tablesInclude, source));
  } catch (const Failure& f) {
    std::fprintf(stderr, "nvs_idlgen: %s\n", f.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nvs_idlgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
