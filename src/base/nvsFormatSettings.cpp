// The process-wide regional settings behind a lock; readers take a copy.
#include "base/nvsFormatSettings.h"

#include <mutex>

namespace nvs {

namespace {

struct SettingsSlot {
  std::mutex lock;
  TFormatSettings value;
};

SettingsSlot& slot() {
  static SettingsSlot instance;
  return instance;
}

} // namespace

TFormatSettings FormatSettings() {
  std::lock_guard guard(slot().lock);
  return slot().value;
}

void SetFormatSettings(const TFormatSettings& aSettings) {
  std::lock_guard guard(slot().lock);
  slot().value = aSettings;
}

} // namespace nvs
