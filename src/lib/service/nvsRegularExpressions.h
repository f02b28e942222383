// Perl-compatible regular expressions over PCRE2 for the utility engine: is-match, first match and
// replace-all, with ignore-case and multi-line options.
#pragma once

#include "base/nvsExceptions.h"
#include "base/nvsText.h"

#include <memory>

namespace nvs {

/// A pattern PCRE2 cannot compile, a replacement it cannot expand, or a match it gave up on: never reported
/// as "no match". A search (every start position, and every match of a replacement) may take 10 million
/// steps plus 100 per code unit of the subject, and 256 MB of backtracking frames; past that it fails with
/// "Error matching regular expression: match limit exceeded" (or "heap limit exceeded").
NVS_RUNTIME_EXCEPTION(ERegularExpressionError, Exception);

struct TRegExOptions {
  bool ignoreCase = false; ///< caseless matching
  bool multiline = false;  ///< "^" and "$" also at line breaks (CR, LF or CR LF) inside the subject
};

/// A compiled pattern. "\d" and "\w" stay ASCII; "$" also matches before a final line break. Immutable, so
/// one object may serve several threads.
class TRegEx {
public:
  /// Fails with ERegularExpressionError "Error in regular expression at offset %d: %s".
  explicit TRegEx(StringView aPattern, TRegExOptions aOptions = {});
  ~TRegEx();
  TRegEx(TRegEx&&) noexcept;
  TRegEx& operator=(TRegEx&&) noexcept;

  /// The pattern matches somewhere in the subject.
  [[nodiscard]] bool IsMatch(StringView aSubject) const;
  /// The text of the first match; empty when there is none.
  [[nodiscard]] String Match(StringView aSubject) const;
  /// Every match replaced by aReplacement, in which $n and ${n} stand for group n ($0 the match) and $$
  /// for "$".
  [[nodiscard]] String Replace(StringView aSubject, StringView aReplacement) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace nvs
