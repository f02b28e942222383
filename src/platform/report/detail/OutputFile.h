// An output file that is only kept once the whole report has been written: a writer that fails half-way
// leaves nothing behind that could pass for a finished report.
#pragma once

#include <filesystem>
#include <fstream>
#include <vector>

namespace nvs::platform::report::detail {

class OutputFile {
public:
  /// Creates aFile; throws ReportError(Io) when it cannot be created.
  explicit OutputFile(std::filesystem::path aFile);
  /// Removes the file, and every file noted with alsoRemove, unless commit succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ofstream& stream() { return out_; }
  const std::filesystem::path& path() const { return file_; }
  /// A file written beside this one that belongs to the same report.
  void alsoRemove(std::filesystem::path aFile) { companions_.push_back(std::move(aFile)); }
  /// Closes the file; throws ReportError(Io) when it could not be written completely.
  void commit();

private:
  std::filesystem::path file_;
  std::ofstream out_;
  std::vector<std::filesystem::path> companions_;
  bool committed_ = false;
};

} // namespace nvs::platform::report::detail
