// pango lays out and shapes all the text it is given, clipped or not, and wrapping a paragraph without
// blanks costs it time in the square of the paragraph's length. So a long text is cut to parts that reach
// past what its box shows, and the layout of those parts is checked to reach far enough before it is drawn;
// a guess that falls short is doubled.
#include "platform/report/detail/VisibleText.h"

#include "platform/report/detail/handles.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nvs::platform::report::detail {
namespace {

// Texts up to this long are laid out whole: guessing would cost more than it saves.
constexpr std::size_t kWholeText = 1024;
// A cut lies at least this many whole lines below the last line the box shows (glyphs can reach above their
// line's top, and breaking a line looks at the characters after it) or, inside an unwrapped line, this far
// past the box's right edge (kerning, ligatures and shaping look a few characters ahead).
constexpr int kLinesBelow = 2;
constexpr double kEmsPastEdge = 2;
// First guesses of what a box holds: lines no lower than the font size, characters no narrower than 0.4 em
// (text is mostly wider). A guess that falls short is doubled, at most kMaxDoublings times: past that the
// characters are narrower than 1/40 em, which only zero-width ones are, and the text is cut there anyway. So
// it is, sooner, when a doubling made the layout no larger: what it added takes no room. (Shaping a long run
// of zero-width characters costs harfbuzz time in the square of the run's length.)
constexpr double kLineEms = 1.0;
constexpr double kCharEms = 0.4;
constexpr int kMaxDoublings = 4;
// Smaller fonts are guessed as if of this size: the doubling makes up for it.
constexpr double kSmallestGuessedFont = 1.0;
// At most this many characters are laid out, whatever the box: a page may be 200 inches wide with a font of
// a fraction of a point, and wrapping a long run costs pango time in the square of its length. A box that
// would show more shows this many.
constexpr std::size_t kMostLaidOut = std::size_t{1} << 18;

// Ends of paragraphs and forced line breaks: an unwrapped text takes a line for each.
bool endsLine(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// aAt moved back off the middle of a surrogate pair, so that a character is kept or cut whole. A cut may
// still part a base letter from its marks: it lies where nothing shows, so that changes nothing drawn.
std::size_t cutAt(StringView aText, std::size_t aAt) {
  const bool splitsPair = aAt > 0 && aAt < aText.size() && aText[aAt - 1] >= 0xD800 && aText[aAt - 1] <= 0xDBFF;
  return splitsPair ? aAt - 1 : aAt;
}

struct Guess {
  std::size_t chars = 0;  // of the whole text when wrapped, of each line when not
  std::size_t lines = 0;  // unwrapped text only
};

std::size_t toCount(double aValue) { return static_cast<std::size_t>(std::min(aValue, 1e12)); }

// aGuess within kMostLaidOut characters in all: an unwrapped text's lines times its characters per line.
Guess capped(Guess aGuess, bool aWrap) {
  aGuess.chars = std::clamp<std::size_t>(aGuess.chars, 1, kMostLaidOut);
  if (!aWrap)
    aGuess.lines = std::clamp<std::size_t>(aGuess.lines, 1, kMostLaidOut / aGuess.chars);
  return aGuess;
}

Guess firstGuess(const TextRoom& aRoom) {
  const double em = std::max(aRoom.fontSize, kSmallestGuessedFont);
  const double lines = std::ceil(std::max(aRoom.height, 0.0) / (kLineEms * em)) + kLinesBelow + 1;
  const double across = std::max(aRoom.width, 0.0) + (aRoom.wrap ? 0 : kEmsPastEdge * em);
  const double perLine = std::ceil(across / (kCharEms * em)) + 1;
  return capped({toCount(aRoom.wrap ? lines * perLine : perLine), toCount(lines)}, aRoom.wrap);
}

struct Cut {
  int index = 0;            // in the bytes laid out, where the text that was left out would have gone on
  bool insideLine = false;  // the rest of an unwrapped line was left out (rather than lines or wrapped text)
};

struct Shortened {
  Bytes utf8;
  std::vector<Cut> cuts;  // none: the guess holds the whole text
};

void append(Shortened& aOut, StringView aText, std::size_t aBegin, std::size_t aEnd) {
  aOut.utf8 += StringToUtf8(aText.substr(aBegin, aEnd - aBegin));
}

// A wrapped text's first aGuess.chars characters; an unwrapped text's first aGuess.lines lines, each of at
// most aGuess.chars characters, the ends of the lines kept.
Shortened shorten(StringView aText, bool aWrap, const Guess& aGuess) {
  Shortened out;
  if (aWrap) {
    if (aGuess.chars < aText.size()) {
      append(out, aText, 0, cutAt(aText, aGuess.chars));
      out.cuts.push_back({static_cast<int>(out.utf8.size()), false});
    }
    return out;
  }
  std::size_t kept = 0;  // where the part of the text not yet appended begins
  std::size_t at = 0;    // where the current line begins
  for (std::size_t line = 0; line < aGuess.lines && at < aText.size(); ++line) {
    const std::size_t end = std::find_if(aText.begin() + at, aText.end(), endsLine) - aText.begin();
    if (end - at > aGuess.chars) {
      append(out, aText, kept, cutAt(aText, at + aGuess.chars));
      out.cuts.push_back({static_cast<int>(out.utf8.size()), true});
      kept = end;
    }
    at = end;
    if (at < aText.size())
      at += aText[at] == u'\r' && at + 1 < aText.size() && aText[at + 1] == u'\n' ? 2 : 1;
  }
  if (out.cuts.empty() && at >= aText.size())
    return out;
  append(out, aText, kept, at);
  if (at < aText.size())
    out.cuts.push_back({static_cast<int>(out.utf8.size()), false});
  return out;
}

// The first line whose top is at or below aHeight (points), or the number of lines when every line shows.
int firstHiddenLine(PangoLayout* aLayout, double aHeight) {
  const double limit = std::max(aHeight, 0.0) * PANGO_SCALE;
  LayoutIterPtr iter(pango_layout_get_iter(aLayout));
  int line = 0;
  do {
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(iter.get(), &top, &bottom);
    if (top >= limit)
      return line;
    ++line;
  } while (pango_layout_iter_next_line(iter.get()));
  return line;
}

struct Shortfall {
  bool chars = false;  // a cut shows: lines (or wrapped text) need more characters
  bool lines = false;  // too few lines of unwrapped text were kept
};

Shortfall check(PangoLayout* aLayout, const Shortened& aText, const TextRoom& aRoom) {
  const int hidden = firstHiddenLine(aLayout, aRoom.height);
  const int lastLine = pango_layout_get_line_count(aLayout) - 1;
  const double pastEdge = (aRoom.width + kEmsPastEdge * aRoom.fontSize) * PANGO_SCALE;
  Shortfall shortfall;
  for (const Cut& cut : aText.cuts) {
    int line = 0, x = 0;
    pango_layout_index_to_line_x(aLayout, cut.index, /*trailing=*/false, &line, &x);
    if (hidden <= lastLine && line >= hidden + kLinesBelow)
      continue;
    if (cut.insideLine && x >= pastEdge)
      continue;
    (cut.insideLine || aRoom.wrap ? shortfall.chars : shortfall.lines) = true;
  }
  return shortfall;
}

} // namespace

bool SetVisibleText(PangoLayout* aLayout, StringView aText, const TextRoom& aRoom) {
  if (aText.size() > kWholeText) {
    Guess guess = firstGuess(aRoom);
    int lastWidth = -1, lastHeight = -1;
    for (int doubling = 0;; ++doubling) {
      const Shortened shortened = shorten(aText, aRoom.wrap, guess);
      if (shortened.cuts.empty())
        break;
      pango_layout_set_text(aLayout, shortened.utf8.data(), static_cast<int>(shortened.utf8.size()));
      const Shortfall shortfall = check(aLayout, shortened, aRoom);
      if ((!shortfall.chars && !shortfall.lines) || doubling == kMaxDoublings)
        return true;
      int width = 0, height = 0;
      pango_layout_get_size(aLayout, &width, &height);
      if (width == lastWidth && height == lastHeight)
        return true;
      lastWidth = width;
      lastHeight = height;
      if (shortfall.chars)
        guess.chars *= 2;
      if (shortfall.lines)
        guess.lines *= 2;
      guess = capped(guess, aRoom.wrap);
    }
  }
  const Bytes utf8 = StringToUtf8(aText);
  pango_layout_set_text(aLayout, utf8.data(), static_cast<int>(utf8.size()));
  return false;
}

} // namespace nvs::platform::report::detail
