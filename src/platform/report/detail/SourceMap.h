// Where each element of a well-formed XML text stands in that text, so that an edit can rewrite one start
// tag or one element and leave every other byte of a hand-written file as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nvs::platform::report::detail {

/// One attribute of a start tag, as byte offsets into the text.
struct AttributeSpan {
  std::size_t begin = 0; // the white space before the name
  std::size_t nameBegin = 0;
  std::string_view name;      // as written
  std::size_t valueBegin = 0; // just inside the opening quote
  std::size_t valueEnd = 0;   // at the closing quote
  char quote = '"';
};

/// One element, as byte offsets into the text.
struct ElementSpan {
  std::size_t begin = 0;         // its "<"
  std::size_t nameEnd = 0;       // just past its name
  std::size_t attributesEnd = 0; // just past the last attribute (the name when it has none)
  std::size_t startTagEnd = 0;   // just past the start tag's ">"
  std::size_t contentEnd = 0;    // at its end tag's "<" (startTagEnd for an empty-element tag)
  std::size_t end = 0;           // just past the element
  bool emptyTag = false;         // written as <name .../>
  int parent = -1;               // index of the parent element, -1 for the root
  std::vector<AttributeSpan> attributes;

  std::string_view name(std::string_view aText) const { return aText.substr(begin + 1, nameEnd - begin - 1); }
  const AttributeSpan* attribute(std::string_view aName) const;
};

/// The elements of aText in document order (the order of their start tags). aText must be well formed and
/// free of a DOCTYPE (the xml layer's parser has accepted it); a UTF-8 byte-order mark is skipped.
std::vector<ElementSpan> MapElements(std::string_view aText);

/// The first byte of the line aOffset is on.
std::size_t LineStart(std::string_view aText, std::size_t aOffset);
/// The white space before aOffset on its line, when only white space stands there; otherwise empty.
std::string_view IndentBefore(std::string_view aText, std::size_t aOffset);
/// "\r\n" when the text's lines end so, otherwise "\n".
std::string_view LineBreakOf(std::string_view aText);

/// aValue escaped for an attribute value between aQuote quotes: markup characters, the other quote kept, and
/// tabs and line breaks as character references so that they read back as they were.
std::string EscapeAttribute(std::string_view aValue, char aQuote = '"');
/// aText escaped for element content; line breaks and tabs as character references.
std::string EscapeText(std::string_view aText);

} // namespace nvs::platform::report::detail
