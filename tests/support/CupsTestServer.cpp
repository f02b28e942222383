// The private scheduler: cupsd in the foreground under a configuration written here, reached through a
// Unix socket, so the tests need no system-wide CUPS and touch no printer of the machine.
#include "support/CupsTestServer.h"

#include <cups/cups.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

// posix_spawn is given this environment, so cupsd inherits the test process's variables.
extern char** environ;

namespace nvs::test {

namespace {

// Describes the one test queue; the cupsFilter line sends application/pdf jobs through
// nvs-passthrough at cost 0, so the file device receives the PDF as submitted, with A4 as the
// default size.
constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "NVSPDF.PPD"
*Manufacturer: "FendraGovX"
*Product: "(Test PDF)"
*ModelName: "FendraGovX Test PDF"
*ShortNickName: "FendraGovX Test PDF"
*NickName: "FendraGovX Test PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 nvs-passthrough"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize Legal/US Legal: "<</PageSize[612 1008]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion Legal/US Legal: "<</PageSize[612 1008]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*ImageableArea Letter/US Letter: "18 36 594 756"
*ImageableArea Legal/US Legal: "18 36 594 972"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension Legal/US Legal: "612 1008"
*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 10 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice"
*CloseUI: *Duplex
)PPD";

// Truncates any existing file; a failed open or write leaves the stream bad and is turned into an
// exception naming the path.
void writeText(const std::filesystem::path& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::trunc);
  out << aText;
  if (!out)
    throw std::runtime_error("cannot write " + aPath.string());
}

} // namespace

// Steps run in order: build the tree, write the configuration, spawn cupsd, redirect CUPS calls,
// then wait for the socket, throwing if any step fails.
CupsTestServer::CupsTestServer() : base_(root_.path() / "cups") {
  namespace fs = std::filesystem;
  // The scheduler runs its helpers as another user when started by root: the tree must be readable, and
  // the output folder writable, by that user.
  fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // The folders named in cups-files.conf, plus out for the job file and bin/filter for the filter.
  for (const char* folder : {"etc/ppd", "spool", "tmp", "cache", "state", "log", "out", "bin/filter"})
    fs::create_directories(base_ / folder);
  // The helpers come from the installed scheduler; the one filter is ours and copies the PDF unchanged.
  for (const char* helper : {"daemon", "backend", "notifier"})
    fs::create_directory_symlink(fs::path("/usr/lib/cups") / helper, base_ / "bin" / helper);
  // The filter copies the file given as its sixth argument, or standard input when that argument
  // is empty, to standard output.
  writeText(base_ / "bin/filter/nvs-passthrough", "#!/bin/sh\nexec cat ${6:+\"$6\"}\n");
  fs::permissions(base_ / "bin/filter/nvs-passthrough",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec);
  fs::permissions(base_ / "out", fs::perms::all);
  const std::string base = base_.string();
  // The scheduler listens only on a socket under base, with browsing and the web interface off.
  writeText(base_ / "etc/cupsd.conf", "Listen " + base + "/cupsd.sock\nLogLevel info\nBrowsing No\n"
                                      "WebInterface No\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
  writeText(base_ / "etc/cups-files.conf",
            "ServerRoot " + base + "/etc\nRequestRoot " + base + "/spool\nTempDir " + base + "/tmp\nCacheDir " +
                base + "/cache\nStateDir " + base + "/state\nAccessLog " + base + "/log/access_log\nErrorLog " +
                base + "/log/error_log\nPageLog " + base + "/log/page_log\nServerBin " + base + "/bin\nPrintcap " + base + "/printcap\nFileDevice Yes\n"
                "Sandboxing Relaxed\n");
  // The queue is the default printer and writes every job to out/job.pdf; the FileDevice Yes
  // setting above allows that file URI.
  writeText(base_ / "etc/printers.conf", std::string("<DefaultPrinter ") + kQueue + ">\nDeviceURI file://" + base +
                                             "/out/job.pdf\nState Idle\nAccepting Yes\nShared No\n</DefaultPrinter>\n");
  writeText(base_ / "etc/ppd" / (std::string(kQueue) + ".ppd"), kPpd);

  const std::string program = "/usr/sbin/cupsd";
  const std::string config = base + "/etc/cupsd.conf";
  const std::string files = base + "/etc/cups-files.conf";
  // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and can be signalled; -c and
  // -s point at the two files written above.
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("-f"), const_cast<char*>("-c"),
                          const_cast<char*>(config.c_str()),  const_cast<char*>("-s"), const_cast<char*>(files.c_str()),
                          nullptr};
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + program + " (scripts/install-deps installs cups-daemon)");
  // This thread's CUPS calls go to the private scheduler from now on.
  cupsSetServer(socket().c_str());
  // Up to 600 attempts 100 ms apart, each a 100 ms connect, about a minute in all; the first
  // success means the scheduler answers, and a timeout throws with the error log.
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 100,
                                    nullptr)) {
      httpClose(http);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("the private CUPS scheduler did not start: " + log());
}

CupsTestServer::~CupsTestServer() {
  // Restores the default server first, then stops and reaps cupsd with waitpid so no zombie
  // remains; only a positive pid is signalled.
  cupsSetServer(nullptr);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string CupsTestServer::socket() const {
  return (base_ / "cupsd.sock").string();
}

std::filesystem::path CupsTestServer::output() const {
  return base_ / "out/job.pdf";
}

// Polls the queue's active jobs every 100 ms, up to 600 times; returns true once none remain and
// false after about a minute.
bool CupsTestServer::waitForIdleQueue() const {
  for (int attempt = 0; attempt < 600; ++attempt) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ACTIVE);
    // The job list is freed on every poll, before the count is tested.
    cupsFreeJobs(count, jobs);
    if (count == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string CupsTestServer::log() const {
  // Reads the whole error log, or gives an empty text if the file cannot be opened.
  std::ifstream in(base_ / "log/error_log");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace nvs::test
