// Collects libxml2's error reports on the calling thread while one library call runs.
// The structured and generic handlers are per-thread in libxml2; each capture restores what it found.
#pragma once

#include <libxml/xmlerror.h>

#include <exception>
#include <string>
#include <vector>

namespace nvs::platform::xml::detail {

struct ErrorRecord {
  int level = XML_ERR_ERROR; // xmlErrorLevel
  int domain = 0;            // xmlErrorDomain
  int code = 0;
  int line = 0;
  int column = 0;
  std::string message; // without the trailing newline
};

/// Installs a collecting handler on this thread for its lifetime and puts the previous one back after.
/// Captures nest: an inner one hides the outer one until it ends.
class ErrorCapture {
public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  /// The capture of this thread that receives reports now, or null.
  static ErrorCapture* current();

  void add(ErrorRecord aRecord);
  const std::vector<ErrorRecord>& records() const { return records_; }
  /// Errors and fatal errors only (warnings left out).
  std::vector<ErrorRecord> errors() const;
  /// The first error's message, or aFallback when there was none.
  std::string firstError(const std::string& aFallback) const;
  /// Files the external entity loader opened while this capture was current (URLs as libxml2 gave them).
  void noteLoaded(const char* aUrl) { loaded_.emplace_back(aUrl ? aUrl : ""); }
  const std::vector<std::string>& loaded() const { return loaded_; }
  /// Rethrows a failure that happened inside a callback (C frames must not be unwound).
  void rethrowPending();

  /// The handler libxml2 calls; also usable as a schema parser's or validator's structured handler.
  static void XMLCALL onStructured(void* aContext, xmlErrorPtr aError);

private:
  static void XMLCDECL onGeneric(void* aContext, const char* aFormat, ...);

  std::vector<ErrorRecord> records_;
  std::vector<std::string> loaded_;
  std::string genericPending_;
  std::exception_ptr pending_;
  ErrorCapture* outer_;
  xmlStructuredErrorFunc savedStructured_;
  void* savedStructuredContext_;
  xmlGenericErrorFunc savedGeneric_;
  void* savedGenericContext_;
};

/// A message without its trailing newlines.
std::string chompMessage(const char* aMessage);

} // namespace nvs::platform::xml::detail
