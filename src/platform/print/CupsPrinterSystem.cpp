// The CUPS printer system. Each call asks the scheduler afresh, so printers added or removed while the host
// runs are seen at once; nothing switches a process-wide current printer.
#include "platform/print/CupsPrinterSystem.h"

#include "platform/print/detail/handles.h"

#include <cups/pwg.h>

#include <fstream>
#include <strings.h>

namespace nvs::platform::print {

namespace {

// An instance is appended after a slash, so printer "Office" with instance "draft" becomes
// "Office/draft", the same form printers() lists and findDest compares against.
std::string destName(const cups_dest_t& aDest) {
  return aDest.instance ? std::string(aDest.name) + "/" + aDest.instance : std::string(aDest.name);
}

// Destination names ignore case, as cupsGetDest does.
cups_dest_t& findDest(const detail::DestList& aDests, const std::string& aPrinter) {
  // Scans in the list's order and returns the first name that matches; an empty list or no match
  // ends in NoSuchPrinter.
  for (cups_dest_t& dest : aDests) {
    if (strcasecmp(destName(dest).c_str(), aPrinter.c_str()) == 0)
      return dest;
  }
  throw PrintError(PrintErrorKind::NoSuchPrinter, "no printer named \"" + aPrinter + "\"");
}

std::string lastCupsError() {
  const char* text = cupsLastErrorString();
  // An empty message counts as none, so every thrown PrintError carries some text.
  return text && *text ? text : "unknown CUPS error";
}

detail::DestInfoPtr describe(cups_dest_t& aDest) {
  // The description is owned by DestInfoPtr, and a failure to get it is reported as Unavailable
  // rather than NoSuchPrinter.
  detail::DestInfoPtr info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, &aDest));
  if (!info)
    throw PrintError(PrintErrorKind::Unavailable,
                     "cannot describe printer \"" + destName(aDest) + "\": " + lastCupsError());
  return info;
}

Paper paperOf(cups_dest_t& aDest, cups_dinfo_t* aInfo, cups_size_t& aSize) {
  Paper paper;
  paper.pwgName = aSize.media;
  paper.width = aSize.width;
  paper.length = aSize.length;
  // The legacy name is filled only when the PWG table knows this media and gives it a PPD name;
  // otherwise it stays empty.
  if (const pwg_media_t* known = pwgMediaForPWG(aSize.media); known && known->ppd)
    paper.legacyName = known->ppd;
  const char* localized = cupsLocalizeDestMedia(CUPS_HTTP_DEFAULT, &aDest, aInfo, CUPS_MEDIA_FLAGS_DEFAULT, &aSize);
  // Without a localized name, the user sees the PWG name.
  paper.localizedName = localized ? localized : paper.pwgName;
  return paper;
}

// Sends the file's bytes as the job's one document.
void sendDocument(cups_dest_t& aDest, cups_dinfo_t* aInfo, int aJobId, const std::filesystem::path& aPdf,
                  const std::string& aTitle) {
  std::ifstream in(aPdf, std::ios::binary);
  if (!in)
    throw PrintError(PrintErrorKind::InvalidJob, "cannot read \"" + aPdf.string() + "\"");
  // The document is declared the job's last one, so the job is complete once it is finished.
  if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, &aDest, aInfo, aJobId, aTitle.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                            /*last_document=*/1) != HTTP_STATUS_CONTINUE)
    throw PrintError(PrintErrorKind::JobRefused, lastCupsError());
  // The file is streamed in 64 KiB chunks rather than read whole.
  char buffer[64 * 1024];
  bool sent = true;
  while (sent && in) {
    in.read(buffer, sizeof buffer);
    const std::streamsize n = in.gcount();
    // A zero-byte read at end of file counts as sent, so a file that is an exact multiple of the
    // buffer size does not fail on its final empty read.
    sent = n == 0 || cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer, static_cast<size_t>(n)) == HTTP_STATUS_CONTINUE;
  }
  // The document is always finished, so the connection is left ready for the next request.
  const ipp_status_t finished = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, &aDest, aInfo);
  // Any IPP status above successful-ok-conflicting is a refusal; a read error on the file is
  // reported the same way.
  if (!sent || in.bad() || finished > IPP_STATUS_OK_CONFLICTING)
    throw PrintError(PrintErrorKind::JobRefused, lastCupsError());
}

} // namespace

std::vector<std::string> CupsPrinterSystem::printers() {
  // A fresh destination list on each call is what makes added or removed printers visible at once.
  const detail::DestList dests;
  std::vector<std::string> names;
  for (const cups_dest_t& dest : dests)
    names.push_back(destName(dest));
  return names;
}

std::optional<std::string> CupsPrinterSystem::defaultPrinter() {
  const detail::DestList dests;
  for (const cups_dest_t& dest : dests) {
    if (dest.is_default)
      return destName(dest);
  }
  return std::nullopt;
}

std::vector<Paper> CupsPrinterSystem::papers(const std::string& aPrinter) {
  const detail::DestList dests;
  cups_dest_t& dest = findDest(dests, aPrinter);
  const detail::DestInfoPtr info = describe(dest);
  std::vector<Paper> papers;
  // Indexes whose lookup fails are skipped, so the result may hold fewer papers than count.
  const int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, &dest, info.get(), CUPS_MEDIA_FLAGS_DEFAULT);
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, &dest, info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
      papers.push_back(paperOf(dest, info.get(), size));
  }
  return papers;
}

int32_t CupsPrinterSystem::submit(const std::string& aPrinter, const std::filesystem::path& aPdf,
                                  const PrintJob& aJob) {
  // Options are built first, so a job with fewer than one copy fails as InvalidJob before the file
  // or the scheduler is touched.
  detail::OptionList options;
  for (const auto& [name, value] : JobOptions(aJob))
    options.set(name, value);
  if (!std::filesystem::is_regular_file(aPdf))
    throw PrintError(PrintErrorKind::InvalidJob, "no file \"" + aPdf.string() + "\" to print");
  const detail::DestList dests;
  cups_dest_t& dest = findDest(dests, aPrinter);
  const detail::DestInfoPtr info = describe(dest);
  int jobId = 0;
  if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, &dest, info.get(), &jobId, aJob.title.c_str(), options.count(),
                        options.get()) > IPP_STATUS_OK_CONFLICTING)
    throw PrintError(PrintErrorKind::JobRefused, lastCupsError());
  try {
    // The job already exists in the queue at this point, so a failed send must not leave it there.
    sendDocument(dest, info.get(), jobId, aPdf, aJob.title);
  } catch (const PrintError&) {
    // Cancels the half-sent job, then rethrows the same PrintError to the caller.
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, &dest, jobId);
    throw;
  }
  return jobId;
}

} // namespace nvs::platform::print
