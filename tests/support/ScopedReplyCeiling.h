// Sets the process-wide HTTP reply ceiling for one test and restores the default afterwards.
#pragma once

#include "platform/http/HttpTransport.h"

#include <cstdint>

namespace nvs::test {

class ScopedReplyCeiling {
public:
  explicit ScopedReplyCeiling(uint64_t aBytes) { platform::http::SetReplyCeiling(aBytes); }
  ~ScopedReplyCeiling() { platform::http::SetReplyCeiling(0); }
  ScopedReplyCeiling(const ScopedReplyCeiling&) = delete;
  ScopedReplyCeiling& operator=(const ScopedReplyCeiling&) = delete;
};

} // namespace nvs::test
