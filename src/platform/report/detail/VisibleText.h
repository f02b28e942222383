// Laying out only what a text box can show: a value of megabytes in a memo or a field costs what a box-full
// costs, instead of minutes of pango wrapping and shaping text that is clipped away.
#pragma once

#include "base/nvsText.h"

#include <pango/pango.h>

namespace nvs::platform::report::detail {

/// The room a text is laid out in, in points.
struct TextRoom {
  double width = 0;     // the wrapping width, or for unwrapped text the width of the box inside its insets
  double height = 0;    // how far down from the text's top the box shows it
  double fontSize = 10; // the component's font size
  bool wrap = false;    // wrapped (a memo) or one line per paragraph
};

/// Puts aText into aLayout, whose font, width, wrapping and alignment are already set. A text far longer
/// than aRoom can show is shortened first, at places that lie below the room's last line or past its right
/// edge, to a text that lays out to the same lines inside the room; then true is returned, and the text must
/// be drawn from the room's top (for unwrapped text also from its left edge), since the size of the whole
/// text, which centring or bottom alignment would need, is not known. A text that fits, or that is not far
/// longer than what fits, is laid out whole, exactly as given; so is every text of up to 1024 code units.
bool SetVisibleText(PangoLayout* aLayout, StringView aText, const TextRoom& aRoom);

} // namespace nvs::platform::report::detail
