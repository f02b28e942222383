// The report suites' helpers.
#include "ReportTestKit.h"

#include "platform/report/ReportError.h"
#include "platform/report/ReportExpression.h"

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <sys/wait.h>

namespace nvs::platform::report::test {

// Single quotes keep spaces and other shell characters in a test-made path from splitting the
// command line.
std::string Quote(const std::filesystem::path& aPath) { return "'" + aPath.string() + "'"; }

std::string RunCommand(const std::string& aCommand, int* aStatus) {
  // The pipe is owned with pclose as its deleter, so it is closed on every way out of the
  // function, including an exception thrown while appending.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(aCommand.c_str(), "r"), pclose);
  std::string out;
  // When popen fails, the result is an empty string and aStatus is left as the caller set it.
  if (!pipe)
    return out;
  std::array<char, 4096> buffer;
  // Reads in 4096-byte blocks until fread returns 0, which happens at the end of the output or on
  // a read error.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
    out.append(buffer.data(), n);
  // release() hands the pipe over before the explicit pclose, so the deleter does not close it a
  // second time, and pclose's wait status can be decoded.
  int status = pclose(pipe.release());
  if (aStatus)
    *aStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::map<std::string, std::string> PdfInfo(const std::filesystem::path& aPdf) {
  std::map<std::string, std::string> info;
  std::istringstream lines(RunCommand("pdfinfo " + Quote(aPdf) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    // Each line is split at its first colon, so a value that holds colons stays whole. Lines
    // without a colon are skipped, and a repeated key keeps its last value.
    std::size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    // Spaces after the colon are dropped, so "Pages:          1" gives the key "Pages" and the
    // value "1".
    std::size_t start = line.find_first_not_of(' ', colon + 1);
    info[line.substr(0, colon)] = start == std::string::npos ? "" : line.substr(start);
  }
  return info;
}

std::string PdfText(const std::filesystem::path& aPdf) {
  // The "-" output name sends the text to standard output, where RunCommand captures it.
  // Diagnostics are discarded so they cannot mix into the text.
  return RunCommand("pdftotext -enc UTF-8 " + Quote(aPdf) + " - 2>/dev/null");
}

std::string ZbarRead(const std::filesystem::path& aImage, bool aRaw) {
  return RunCommand(std::string("zbarimg --quiet ") + (aRaw ? "--raw -Sbinary " : "") + Quote(aImage) + " 2>/dev/null");
}

std::optional<Value> TestFunctions::call(StringView aName, const std::vector<Value>& aArgs) {
  // Every name is recorded before it is matched, including unknown names and "Fail", which throws.
  calls.emplace_back(aName);
  if (SameText(aName, u"Upper") && aArgs.size() == 1)
    return Value::Text(UpperCase(ValueToText(aArgs[0])));
  if (SameText(aName, u"Twice") && aArgs.size() == 1)
    return Value::Number(aArgs[0].number * 2);
  if (SameText(aName, u"Fail"))
    throw std::runtime_error("function failed");
  if (SameText(aName, u"Nothing"))
    return Value::Text({});
  // Unknown names, and Upper or Twice with any count of arguments other than one, end here.
  return std::nullopt;
}

TablePipeline ItemPipeline(const String& aName, int aRows) {
  TablePipeline pipeline(aName, {u"Codigo", u"Descricao"});
  // Rows are numbered from 1. For example, aRows = 2 gives {"1", "Item 1"} and {"2", "Item 2"},
  // and aRows <= 0 gives a pipeline with no rows.
  for (int i = 1; i <= aRows; ++i)
    pipeline.addRow({IntToStr(i), u"Item " + IntToStr(i)});
  return pipeline;
}

} // namespace nvs::platform::report::test

// fontconfig keeps a few bytes it allocates once, while parsing its configuration files, for the life of the
// process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
