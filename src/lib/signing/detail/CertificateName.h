// Reading a certificate name the way the holder's store look-up does: the commas of its first quoted part are
// protected as "&nvsDlmt;", then every ", " starts a new NAME=VALUE line.
#pragma once

#include "base/nvsText.h"

#include <optional>

namespace nvs::detail {

/// The comma stand-in inside a quoted common name.
inline constexpr StringView kCommaEntity = u"&nvsDlmt;";

/// The text between the first pair of double quotes that no line feed separates (the shortest such run), as
/// the pattern "(.*?)" finds it; nothing when there is none.
std::optional<StringView> FirstQuotedPart(StringView aName);

/// aName with the commas of its first quoted part written "&nvsDlmt;" (in every place where that quoted text
/// occurs), then each ", " turned into a line break.
String PrepareCertificateName(StringView aName);

/// A CN value as the look-up compares it: a value that starts with a double quote loses all of them, and
/// "&nvsDlmt;" becomes a comma again.
String CommonNameOfEntry(StringView aValue);

} // namespace nvs::detail
