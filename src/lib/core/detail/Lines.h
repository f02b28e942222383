// Splitting a text into lines the way the run-time's string lists do: CR LF, CR or LF each end a line.
// Shared by the NAME=VALUE lookup and the kv5 reader.
#pragma once

#include "base/nvsText.h"

#include <algorithm>
#include <vector>

namespace nvs::detail {

/// The lines of aText; a text ending in a line break has no empty last line, an empty text has one line.
inline std::vector<StringView> SplitLines(StringView aText) {
  std::vector<StringView> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(aText.find_first_of(u"\r\n", start), aText.size());
    lines.push_back(aText.substr(start, end - start));
    if (end == aText.size())
      break;
    start = end + (aText[end] == u'\r' && end + 1 < aText.size() && aText[end + 1] == u'\n' ? 2 : 1);
    if (start == aText.size())
      break;
  }
  return lines;
}

} // namespace nvs::detail
