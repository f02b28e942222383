// Format with the run-time's directives.
#include "base/nvsExceptions.h"
#include "base/nvsFormat.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

TEST(Format, FillsDirectives) {
  EXPECT_EQ(Format(u"Exceção: %s - Mensagem: %s", {u"EnvsException", u"falhou"}),
            u"Exceção: EnvsException - Mensagem: falhou");
  // Width pads on the left, a minus flag pads on the right, precision on %d zero-fills to that
  // many digits, and %x writes the 32-bit two's-complement bits, so -1 gives eight F's.
  EXPECT_EQ(Format(u"%d|%5d|%-4d|%.3d|%x|%.8x|%X", {7, 42, 1, 5, 255, 0x2EFD, -1}),
            u"7|   42|1   |005|FF|00002EFD|FFFFFFFF");
  // An index sets the next argument too: after %0:s the bare %s takes argument 1 again, giving b.
  EXPECT_EQ(Format(u"%1:s %0:s %s", {u"a", u"b"}), u"b a b");
  EXPECT_EQ(Format(u"100%% %.2s", {u"abc"}), u"100% ab");
  // The asterisk takes the width from the list, 4, before the value 9.
  EXPECT_EQ(Format(u"%*d", {4, 9}), u"   9");
}

TEST(Format, RejectsMissingOrMismatchedArguments) {
  for (auto pattern : {u"%s %s", u"%d", u"%"}) {
    SCOPED_TRACE(StringToUtf8(pattern));
    EXPECT_THROW(Format(pattern, {u"x"}), EConvertError);
  }
  try {
    Format(u"%d", {u"x"});
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Format '%d' invalid or incompatible with argument");
  }
}

} // namespace
} // namespace nvs
