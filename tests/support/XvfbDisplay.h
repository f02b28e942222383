// A private X server for one test process: Xvfb on a display number it picks itself (-displayfd), reachable
// only through its local socket, stopped when the object goes (Xvfb then removes its lock and socket).
#pragma once

#include "support/TempDir.h"

#include <sys/types.h>

#include <string>

namespace nvs::test {

class XvfbDisplay {
public:
  /// Starts Xvfb with one 1280x1024 screen and waits until it takes connections; throws when it cannot.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  /// The display's name, ":N", for DISPLAY.
  const std::string& name() const { return name_; }
  /// What Xvfb wrote, for failure messages.
  std::string log() const;

private:
  void stop();

  TempDir logDir_;
  pid_t pid_ = -1;
  std::string name_;
};

} // namespace nvs::test
