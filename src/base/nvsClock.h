// The clock and the sleep that every time-dependent behaviour goes through, so that tests can replace them
// and run a 30-second wait in milliseconds.
#pragma once

#include <chrono>

namespace nvs {

class Clock {
public:
  virtual ~Clock() = default;
  /// Wall-clock time (what "now" means for certificate expiry, log names and event dates).
  virtual std::chrono::system_clock::time_point Now() = 0;
  /// Monotonic time, for time-outs and waits.
  virtual std::chrono::steady_clock::time_point Monotonic() = 0;
  virtual void Sleep(std::chrono::milliseconds aDuration) = 0;
};

/// The real clock.
Clock& SystemClock();
/// The clock in use: the real one unless a test installed another.
Clock& CurrentClock();
/// Test seam: installs aClock (not owned) process-wide; nullptr restores the real clock.
void SetClock(Clock* aClock);

} // namespace nvs
