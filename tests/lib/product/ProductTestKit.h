// What the model's suites share: the model started per test, outcomes as text, an instance counter.
#pragma once

#include "base/nvsExceptions.h"
#include "base/nvsFormatSettings.h"
#include "lib/core/nvsBase.h"
#include "lib/product/nbProductUnit.h"

#include <gtest/gtest.h>

namespace nvs::test {

/// Starts the model (registry, "NorvaBox", the model's classes) under the Brazilian settings and unloads
/// it after the test, as the server's start-up and unload do.
class ProductModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetFormatSettings(TFormatSettings());
    InitializeProductModel();
  }
  void TearDown() override { FinalizeProductModel(); }
};

/// The result of aAction, or "ClassName: message" of what it raised, so that tables can hold both.
template <class F> String Outcome(F&& aAction) {
  try {
    return aAction();
  } catch (const Exception& e) {
    return String(e.ClassName()) + u": " + e.Message();
  }
}

/// Counts the living instances, to show who frees what.
class Counted : public TnvsLoggableObject {
public:
  Counted() { ++Alive; }
  ~Counted() override { --Alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  static inline int Alive = 0;
};

} // namespace nvs::test
