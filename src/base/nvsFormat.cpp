// The run-time's Format over our own argument type: directives are
// "%" [index ":"] ["-"] [width] ["." precision] type, with "*" standing for an integer argument.
#include "base/nvsFormat.h"

#include "base/nvsExceptions.h"

#include <vector>

namespace nvs {

namespace {

// Every directive error gives this same message, naming the whole pattern rather than the faulty
// directive.
[[noreturn]] void throwBadFormat(StringView aPattern) {
  String message = u"Format '";
  message += aPattern;
  message += u"' invalid or incompatible with argument";
  throw EConvertError(message);
}

class Formatter {
public:
  // The arguments are copied into a vector so that an indexed directive can jump back to any of
  // them.
  Formatter(StringView aPattern, FormatArgs aArgs) : pattern_(aPattern), args_(aArgs.begin(), aArgs.end()) {}

  // Literal characters are copied, "%%" writes one percent sign, and every other "%" starts a
  // directive.
  String run() {
    String out;
    std::size_t i = 0;
    while (i < pattern_.size()) {
      const char16_t c = pattern_[i++];
      if (c != u'%') {
        out.push_back(c);
        continue;
      }
      if (i < pattern_.size() && pattern_[i] == u'%') {
        out.push_back(u'%');
        ++i;
        continue;
      }
      directive(i, out);
    }
    return out;
  }

private:
  // Reads digits or "*"; returns -1 when none.
  int number(std::size_t& i) {
    // "*" takes the next argument, which must be an integer. Digits accumulate in decimal, so "12"
    // gives 12.
    if (i < pattern_.size() && pattern_[i] == u'*') {
      ++i;
      const FormatArg& arg = next();
      if (arg.isText())
        throwBadFormat(pattern_);
      return static_cast<int>(arg.integer());
    }
    int value = -1;
    while (i < pattern_.size() && pattern_[i] >= u'0' && pattern_[i] <= u'9') {
      value = (value < 0 ? 0 : value * 10) + (pattern_[i] - u'0');
      ++i;
    }
    return value;
  }

  // Arguments are taken in order from nextArg_, and running past the last one throws.
  const FormatArg& next() {
    if (nextArg_ >= args_.size())
      throwBadFormat(pattern_);
    return args_[nextArg_++];
  }

  void directive(std::size_t& i, String& out) {
    // A first number followed by ':' is an index: "%1:s" moves nextArg_ to 1 for this and later
    // directives, and "%:s" moves it to 0. Otherwise that first number is the width.
    int first = number(i);
    if (i < pattern_.size() && pattern_[i] == u':') {
      ++i;
      nextArg_ = first < 0 ? 0 : static_cast<std::size_t>(first);
      first = -1;
    }
    bool left = false;
    // "-" is accepted only when no number came first, so "%-5s" works but in "%5-s" the '-' is
    // read as the type and throws.
    if (first < 0 && i < pattern_.size() && pattern_[i] == u'-') {
      left = true;
      ++i;
    }
    const int width = first >= 0 ? first : number(i);
    int precision = -1;
    if (i < pattern_.size() && pattern_[i] == u'.') {
      ++i;
      // A "." with no digits after it means precision 0.
      precision = number(i);
      if (precision < 0)
        precision = 0;
    }
    // A pattern that ends inside a directive throws.
    if (i >= pattern_.size())
      throwBadFormat(pattern_);
    const char16_t type = pattern_[i++];
    String piece = convert(type, precision);
    // Blanks pad up to the width and nothing is ever cut: "%3d" of 12345 stays "12345", and "%-4s"
    // of "ab" gives "ab  ".
    if (width > 0 && piece.size() < static_cast<std::size_t>(width)) {
      const String pad(static_cast<std::size_t>(width) - piece.size(), u' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }

  String convert(char16_t aType, int aPrecision) {
    const FormatArg& arg = next();
    switch (aType) {
    case u's':
    case u'S': {
      if (!arg.isText())
        throwBadFormat(pattern_);
      const String& s = arg.text();
      // For texts, precision is the maximum length: "%.2s" of "abc" gives "ab".
      return aPrecision >= 0 && s.size() > static_cast<std::size_t>(aPrecision) ? s.substr(0, aPrecision) : s;
    }
    case u'd':
    case u'D':
    case u'u':
    case u'U': {
      if (arg.isText())
        throwBadFormat(pattern_);
      int64_t v = arg.integer();
      // "%u" reads a negative value as 32-bit unsigned, so -1 gives 4294967295.
      if ((aType == u'u' || aType == u'U') && v < 0)
        v = static_cast<int64_t>(static_cast<uint32_t>(v));
      String digits = IntToStr(v < 0 ? -v : v);
      // For integers, precision is the minimum digit count, with the sign placed in front: "%.3d"
      // of -5 gives "-005".
      if (aPrecision > 0 && digits.size() < static_cast<std::size_t>(aPrecision))
        digits.insert(0, static_cast<std::size_t>(aPrecision) - digits.size(), u'0');
      return v < 0 ? u"-" + digits : digits;
    }
    case u'x':
    case u'X': {
      if (arg.isText())
        throwBadFormat(pattern_);
      const int64_t v = arg.integer();
      // A 32-bit value is written in 32 bits, as the run-time does for Integer arguments.
      const uint64_t bits = (v >= INT32_MIN && v <= UINT32_MAX) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
      return IntToHex(bits, aPrecision > 0 ? aPrecision : 0);
    }
    default:
      throwBadFormat(pattern_);
    }
  }

  StringView pattern_;
  std::vector<FormatArg> args_;
  // nextArg_ is the index of the next argument to take; a directive with ':' resets it.
  std::size_t nextArg_ = 0;
};

} // namespace

String Format(StringView aPattern, FormatArgs aArgs) { return Formatter(aPattern, aArgs).run(); }

} // namespace nvs
