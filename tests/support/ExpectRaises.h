// One check for the failures the tests expect: the call raises an exception of our hierarchy with exactly
// this class name and message.
#pragma once

#include "base/nvsExceptions.h"

#include <gtest/gtest.h>

namespace nvs::test {

template <typename Call> void ExpectRaises(Call aCall, const char16_t* aClassName, const String& aMessage) {
  try {
    aCall();
    ADD_FAILURE() << "nothing raised";
  } catch (const Exception& e) {
    EXPECT_EQ(String(e.ClassName()), aClassName);
    EXPECT_EQ(e.Message(), aMessage);
  }
}

} // namespace nvs::test
