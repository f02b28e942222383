// Helpers of the report suites: running the independent checkers (poppler, zbar) and a function resolver.
#pragma once

#include "platform/report/ReportData.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nvs::platform::report::test {

/// Runs a shell command (its arguments are test-made paths) and returns what it wrote on standard output;
/// aStatus gets its exit status.
std::string RunCommand(const std::string& aCommand, int* aStatus = nullptr);
std::string Quote(const std::filesystem::path& aPath);

/// pdfinfo's "Key: value" lines.
std::map<std::string, std::string> PdfInfo(const std::filesystem::path& aPdf);
/// pdftotext's text of the whole document (pages separated by form feeds).
std::string PdfText(const std::filesystem::path& aPdf);
/// What zbarimg reads in a picture, one "TYPE:text" per symbol; raw: the symbols' bytes as they are, run together.
std::string ZbarRead(const std::filesystem::path& aImage, bool aRaw = false);

/// Functions for expressions: Upper(text), Twice(number), Fail(), Nothing() (a procedure); records calls.
class TestFunctions final : public FunctionResolver {
public:
  std::optional<Value> call(StringView aName, const std::vector<Value>& aArgs) override;
  std::vector<String> calls;
};

/// A pipeline of aRows rows of the fields "Codigo" (1, 2, ...) and "Descricao" ("Item 1", ...).
TablePipeline ItemPipeline(const String& aName, int aRows);

} // namespace nvs::platform::report::test
