// Regular expressions as hosts send them, pattern and subject both: the first line is the pattern, the
// second the replacement, the rest the subject; each search of the utility engine is run over them.
#include "FuzzInput.h"

#include "lib/service/nvsRegularExpressions.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string_view rest = nvs::fuzz::bytesOf(aData, aSize);
  const auto line = [&rest] {
    const size_t end = rest.find('\n');
    const std::string_view text = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return nvs::Utf8ToString(text);
  };
  const nvs::String pattern = line();
  const nvs::String replacement = line();
  const nvs::String subject = nvs::Utf8ToString(rest);
  for (const nvs::TRegExOptions options : {nvs::TRegExOptions{}, nvs::TRegExOptions{true, true}}) {
    try {
      const nvs::TRegEx regex(pattern, options);
      (void)regex.IsMatch(subject);
      (void)regex.Match(subject);
      (void)regex.Replace(subject, replacement);
    } catch (const std::exception&) { // a refused pattern or an exhausted search is an answer
    }
  }
  return 0;
}
