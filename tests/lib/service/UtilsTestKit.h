// What the utility engine's tests share: the message a call fails with, and paths as text.
#pragma once

#include "base/nvsExceptions.h"
#include "base/nvsText.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nvs::test {

/// The message of the Exception aCall raises; a test failure (and an empty text) when it raises none.
template <class F> String FailureOf(F aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

inline String PathText(const std::filesystem::path& aPath) {
  return Utf8ToString(aPath.string());
}

} // namespace nvs::test
