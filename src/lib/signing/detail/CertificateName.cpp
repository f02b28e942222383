// The name reading of the certificate look-up. The quoted-part scan stands in for the non-greedy pattern
// "(.*?)" in its default mode, where "." matches anything but a line feed.
#include "lib/signing/detail/CertificateName.h"

namespace nvs::detail {

std::optional<StringView> FirstQuotedPart(StringView aName) {
  std::size_t open = aName.find(u'"');
  while (open != StringView::npos) {
    const std::size_t close = aName.find_first_of(u"\"\n", open + 1);
    if (close == StringView::npos)
      return std::nullopt;
    if (aName[close] == u'"')
      return aName.substr(open + 1, close - open - 1);
    // A line feed first: no match starts here; the next try starts at the next quote, past the line feed.
    open = aName.find(u'"', close + 1);
  }
  return std::nullopt;
}

String PrepareCertificateName(StringView aName) {
  String name(aName);
  if (const std::optional<StringView> quoted = FirstQuotedPart(aName); quoted && !quoted->empty()) {
    const String inner(*quoted);
    name = StringReplace(name, inner, StringReplace(inner, u",", kCommaEntity));
  }
  return StringReplace(name, u", ", u"\r\n");
}

String CommonNameOfEntry(StringView aValue) {
  String value(aValue);
  if (!value.empty() && value.front() == u'"')
    value = StringReplace(value, u"\"", u"");
  return StringReplace(value, kCommaEntity, u",");
}

} // namespace nvs::detail
