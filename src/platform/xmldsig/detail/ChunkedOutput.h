// What the layer's own writers share: libxml2 text as a view, and an output gathered into pieces of a few
// kilobytes before it goes to the sink. Only the layer's own sources include this.
#pragma once

#include "platform/xmldsig/XmlSignature.h"

#include <libxml/xmlstring.h>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace nvs::platform::xmldsig::detail {

inline std::string_view text(const xmlChar* aText) {
  return aText ? std::string_view(reinterpret_cast<const char*>(aText)) : std::string_view();
}

/// The reference each byte is written as, or none where it is written as it is.
class EscapeTable {
public:
  constexpr EscapeTable(std::initializer_list<std::pair<char, const char*>> aReplacements) {
    for (const auto& [byte, replacement] : aReplacements)
      replacements_[static_cast<unsigned char>(byte)] = replacement;
  }

  constexpr const char* replacement(unsigned char aByte) const { return replacements_[aByte]; }

  /// Appends aText to aOut with the replacements, copying the runs between them whole.
  void append(std::string& aOut, std::string_view aText) const {
    std::size_t run = 0;
    for (std::size_t i = 0; i < aText.size(); ++i)
      if (const char* replacement = this->replacement(static_cast<unsigned char>(aText[i]))) {
        aOut.append(aText.data() + run, i - run);
        aOut += replacement;
        run = i + 1;
      }
    aOut.append(aText.data() + run, aText.size() - run);
  }

private:
  std::array<const char*, 256> replacements_{};
};

/// What Canonical XML writes for the characters of an attribute value (a namespace URI included).
inline constexpr EscapeTable kCanonicalAttributeEscapes{{'&', "&amp;"},  {'<', "&lt;"},   {'"', "&quot;"},
                                                        {'\t', "&#x9;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}};

class ChunkedOutput {
public:
  static constexpr std::size_t kChunk = 16 * 1024;

  explicit ChunkedOutput(const OutputSink& aSink) : sink_(aSink) { out_.reserve(kChunk + 1024); }
  ChunkedOutput(const ChunkedOutput&) = delete;
  ChunkedOutput& operator=(const ChunkedOutput&) = delete;

  std::string& buffer() { return out_; }

  /// Hands what is gathered to the sink once it fills a piece.
  void flushIfFull() {
    if (out_.size() >= kChunk)
      flush();
  }

  void flush() {
    if (out_.empty())
      return;
    sink_(BytesView(out_));
    out_.clear();
  }

private:
  const OutputSink& sink_;
  std::string out_;
};

} // namespace nvs::platform::xmldsig::detail
