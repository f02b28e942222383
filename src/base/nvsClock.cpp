// The real clock and the process-wide slot that tests may point at a fake one.
#include "base/nvsClock.h"

#include <atomic>
#include <thread>

namespace nvs {

namespace {

class RealClock final : public Clock {
public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point Monotonic() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds aDuration) override { std::this_thread::sleep_for(aDuration); }
};

std::atomic<Clock*>& installedClock() {
  static std::atomic<Clock*> slot{nullptr};
  return slot;
}

} // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

Clock& CurrentClock() {
  Clock* clock = installedClock().load(std::memory_order_acquire);
  return clock ? *clock : SystemClock();
}

void SetClock(Clock* aClock) { installedClock().store(aClock, std::memory_order_release); }

} // namespace nvs
