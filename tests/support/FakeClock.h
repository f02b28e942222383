// A clock for tests: time stands still until a test or a sleep moves it, and it is installed process-wide
// for the fake's lifetime.
#pragma once

#include "base/nvsClock.h"

#include <atomic>
#include <mutex>

namespace nvs::test {

class FakeClock final : public Clock {
public:
  /// Starts at aStart (wall time) and installs itself as the current clock.
  explicit FakeClock(std::chrono::system_clock::time_point aStart = std::chrono::system_clock::time_point{});
  ~FakeClock() override;

  std::chrono::system_clock::time_point Now() override;
  std::chrono::steady_clock::time_point Monotonic() override;
  /// Moves time forward by aDuration at once, without waiting.
  void Sleep(std::chrono::milliseconds aDuration) override;

  void Advance(std::chrono::milliseconds aDuration);
  void SetNow(std::chrono::system_clock::time_point aNow);
  /// Total time slept through Sleep.
  std::chrono::milliseconds Slept() const;

private:
  mutable std::mutex lock_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_{};
  std::chrono::milliseconds slept_{0};
};

/// The wall time of a UTC calendar moment, for fixed clocks in tests.
std::chrono::system_clock::time_point UtcTime(int aYear, int aMonth, int aDay, int aHour = 0, int aMinute = 0,
                                              int aSecond = 0);

/// Sets TZ for one scope and restores the old value after.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char* aZone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
  bool had_ = false;
  std::string old_;
};

} // namespace nvs::test
