// Over PCRE2's 16-bit library: our texts are UTF-16 already, so offsets need no conversion, and a lone
// surrogate in a subject is kept by a replacement instead of being turned into U+FFFD.
#include "lib/service/nvsRegularExpressions.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <type_traits>

namespace nvs {

namespace {

static_assert(sizeof(PCRE2_UCHAR) == sizeof(char16_t));

template <auto Free> struct FreeFn {
  template <class T> void operator()(T* aHandle) const { Free(aHandle); }
};
using CodePtr = std::unique_ptr<pcre2_code, FreeFn<pcre2_code_free>>;
using CompileContextPtr = std::unique_ptr<pcre2_compile_context, FreeFn<pcre2_compile_context_free>>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, FreeFn<pcre2_match_data_free>>;
using MatchContextPtr = std::unique_ptr<pcre2_match_context, FreeFn<pcre2_match_context_free>>;

// PCRE2's match limit counts again from zero at every start position, so a pattern that backtracks heavily
// at each position of a long subject runs for hours within it. The callout that PCRE2 makes before every
// item of the pattern counts the steps of the whole search instead (every start position, and every match
// of a replacement) and stops it at a budget that grows with the subject only linearly. A repeat of one
// character (\d*, [^x]*) moves through the subject between two callouts without one of its own, so each step
// also pays for the distance it moved.
constexpr uint64_t kBaseSteps = 10'000'000;
constexpr uint64_t kStepsPerCodeUnit = 100;
// The backtracking frames on the heap, which PCRE2 would let grow to 20 GB.
constexpr uint32_t kHeapLimitKiB = 256 * 1024;

struct StepBudget {
  uint64_t left;
  PCRE2_SIZE lastPosition = 0;
};

int countStep(pcre2_callout_block* aBlock, void* aBudget) {
  StepBudget& budget = *static_cast<StepBudget*>(aBudget);
  const PCRE2_SIZE position = aBlock->current_position;
  const uint64_t cost =
      1 + (position > budget.lastPosition ? position - budget.lastPosition : budget.lastPosition - position);
  budget.lastPosition = position;
  if (budget.left < cost)
    return PCRE2_ERROR_MATCHLIMIT; // reported as PCRE2's own "match limit exceeded"
  budget.left -= cost;
  return 0;
}

// The limits of one search of aSubject.
class SearchLimits {
public:
  explicit SearchLimits(StringView aSubject)
      : context_(pcre2_match_context_create(nullptr)),
        budget_{kBaseSteps + kStepsPerCodeUnit * aSubject.size()} {
    if (!context_)
      throw EOutOfMemory(u"Out of memory");
    pcre2_set_callout(context_.get(), countStep, &budget_);
    pcre2_set_heap_limit(context_.get(), kHeapLimitKiB);
  }
  SearchLimits(const SearchLimits&) = delete;
  SearchLimits& operator=(const SearchLimits&) = delete;
  pcre2_match_context* get() const { return context_.get(); }

private:
  MatchContextPtr context_;
  StepBudget budget_;
};

// Never null: PCRE2 refuses a null subject even when it is empty.
PCRE2_SPTR units(StringView aText) {
  return reinterpret_cast<PCRE2_SPTR>(aText.empty() ? u"" : aText.data());
}

String errorText(int aCode) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(aCode, buffer, std::size(buffer));
  if (length < 0)
    return u"PCRE2 error " + IntToStr(aCode);
  return String(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length));
}

[[noreturn]] void raiseMatchError(int aCode) {
  throw ERegularExpressionError(u"Error matching regular expression: " + errorText(aCode));
}

} // namespace

struct TRegEx::Impl {
  CodePtr code;
};

TRegEx::TRegEx(StringView aPattern, TRegExOptions aOptions) : impl_(std::make_unique<Impl>()) {
  CompileContextPtr context(pcre2_compile_context_create(nullptr));
  if (!context)
    throw EOutOfMemory(u"Out of memory");
  // Hosts written for Windows send CR LF texts: line anchors work at CR, LF and CR LF alike.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  // No PCRE2_UCP: \d, \w and \b stay ASCII, as the patterns hosts send for fiscal fields expect.
  // The automatic callouts are the steps SearchLimits counts; they change no result.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_AUTO_CALLOUT;
  if (aOptions.ignoreCase)
    options |= PCRE2_CASELESS;
  if (aOptions.multiline)
    options |= PCRE2_MULTILINE;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code.reset(pcre2_compile(units(aPattern), aPattern.size(), options, &error, &offset, context.get()));
  // A callout before every item makes the compiled pattern several times larger, and a long pattern (a list
  // of thousands of alternatives) would no longer fit: it keeps PCRE2's own limit at each start position.
  if (!impl_->code && error == PCRE2_ERROR_PATTERN_TOO_LARGE)
    impl_->code.reset(pcre2_compile(units(aPattern), aPattern.size(), options & ~PCRE2_AUTO_CALLOUT, &error,
                                    &offset, context.get()));
  if (!impl_->code)
    throw ERegularExpressionError::CreateFmt(u"Error in regular expression at offset %d: %s",
                                             {static_cast<int64_t>(offset), errorText(error)});
}

TRegEx::~TRegEx() = default;
TRegEx::TRegEx(TRegEx&&) noexcept = default;
TRegEx& TRegEx::operator=(TRegEx&&) noexcept = default;

String TRegEx::Match(StringView aSubject) const {
  MatchDataPtr data(pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
  if (!data)
    throw EOutOfMemory(u"Out of memory");
  const SearchLimits limits(aSubject);
  const int result =
      pcre2_match(impl_->code.get(), units(aSubject), aSubject.size(), 0, 0, data.get(), limits.get());
  if (result == PCRE2_ERROR_NOMATCH)
    return {};
  if (result < 0)
    raiseMatchError(result);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // A \K in a lookahead can put the start after the end; such a match has no text.
  if (ovector[1] <= ovector[0])
    return {};
  return String(aSubject.substr(ovector[0], ovector[1] - ovector[0]));
}

bool TRegEx::IsMatch(StringView aSubject) const {
  MatchDataPtr data(pcre2_match_data_create(1, nullptr));
  if (!data)
    throw EOutOfMemory(u"Out of memory");
  const SearchLimits limits(aSubject);
  const int result =
      pcre2_match(impl_->code.get(), units(aSubject), aSubject.size(), 0, 0, data.get(), limits.get());
  if (result == PCRE2_ERROR_NOMATCH)
    return false;
  if (result < 0)
    raiseMatchError(result);
  return true;
}

String TRegEx::Replace(StringView aSubject, StringView aReplacement) const {
  String out(aSubject.size() + aReplacement.size() + 64, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const SearchLimits limits(aSubject);
    PCRE2_SIZE length = out.size();
    const int result = pcre2_substitute(impl_->code.get(), units(aSubject), aSubject.size(), 0,
                                        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr,
                                        limits.get(), units(aReplacement), aReplacement.size(),
                                        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (result >= 0) {
      out.resize(length);
      return out;
    }
    if (result != PCRE2_ERROR_NOMEMORY)
      raiseMatchError(result);
    // The first pass measured the whole result (the length counts the terminating zero).
    out.assign(length, u'\0');
  }
  raiseMatchError(PCRE2_ERROR_NOMEMORY);
}

} // namespace nvs
