// A private CUPS scheduler for one test: its own configuration, spool and socket in a temporary folder, one
// queue "NVS_PDF" (the default) whose PPD offers A4, Letter and Legal and passes PDF through unchanged to a
// file, and this thread's CUPS calls pointed at it. Stopped and removed when the object goes.
#pragma once

#include "support/TempDir.h"

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace nvs::test {

class CupsTestServer {
public:
  static constexpr const char* kQueue = "NVS_PDF";

  CupsTestServer();
  ~CupsTestServer();
  CupsTestServer(const CupsTestServer&) = delete;
  CupsTestServer& operator=(const CupsTestServer&) = delete;

  /// The scheduler's socket, for CUPS_SERVER (CUPS clients on other threads).
  std::string socket() const;
  /// The file the queue prints into (each job replaces it).
  std::filesystem::path output() const;
  /// Waits until every job of the queue has ended (completed, cancelled or aborted); false when the
  /// scheduler does not get there within a minute.
  bool waitForIdleQueue() const;
  /// The scheduler's log, for failure messages.
  std::string log() const;

private:
  TempDir root_;
  std::filesystem::path base_;
  pid_t pid_ = -1;
};

} // namespace nvs::test
