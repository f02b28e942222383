// The product model's start for its fuzz targets: once, as the server does at load; its prototypes stay for
// the whole run.
#pragma once

#include "lib/core/nvsCoreUnit.h"
#include "lib/product/nbProductUnit.h"

namespace nvs::fuzz {

inline void StartProductModel() {
  static const bool started = [] {
    nvs::InitializeCore();
    nvs::InitializeProductModel();
    return true;
  }();
  (void)started;
}

} // namespace nvs::fuzz
