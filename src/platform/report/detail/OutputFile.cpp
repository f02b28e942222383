// The output file shared by the text and HTML writers.
#include "platform/report/detail/OutputFile.h"

#include "platform/report/ReportError.h"

#include <system_error>

namespace nvs::platform::report::detail {

OutputFile::OutputFile(std::filesystem::path aFile) : file_(std::move(aFile)), out_(file_, std::ios::binary) {
  if (!out_)
    throw ReportError(ReportErrorKind::Io, "Não foi possível criar o arquivo \"" + file_.string() + "\"");
}

OutputFile::~OutputFile() {
  if (committed_)
    return;
  out_.close();
  // Deliberately quiet: the failure that got us here is the one being reported.
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
  // Newest first, so that a folder noted before its files is empty when its turn comes.
  for (auto companion = companions_.rbegin(); companion != companions_.rend(); ++companion)
    std::filesystem::remove(*companion, ignored);
}

void OutputFile::commit() {
  out_.close();
  if (!out_)
    throw ReportError(ReportErrorKind::Io, "Não foi possível gravar o arquivo \"" + file_.string() + "\"");
  committed_ = true;
}

} // namespace nvs::platform::report::detail
