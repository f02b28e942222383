// Collects libxml2's error reports on the calling thread while one library call runs.
// Nothing here ever prints: libxml2's default handlers write to stderr, which a library must not.
#include "platform/xml/detail/ErrorSink.h"

#include <libxml/globals.h>

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace nvs::platform::xml::detail {

namespace {
thread_local ErrorCapture* tCurrent = nullptr;
}

std::string chompMessage(const char* aMessage) {
  std::string text = aMessage ? aMessage : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

ErrorCapture::ErrorCapture()
    : outer_(tCurrent), savedStructured_(xmlStructuredError),
      savedStructuredContext_(xmlStructuredErrorContext), savedGeneric_(xmlGenericError),
      savedGenericContext_(xmlGenericErrorContext) {
  tCurrent = this;
  xmlSetStructuredErrorFunc(this, &ErrorCapture::onStructured);
  xmlSetGenericErrorFunc(this, &ErrorCapture::onGeneric);
}

ErrorCapture::~ErrorCapture() {
  xmlSetGenericErrorFunc(savedGenericContext_, savedGeneric_);
  xmlSetStructuredErrorFunc(savedStructuredContext_, savedStructured_);
  tCurrent = outer_;
}

ErrorCapture* ErrorCapture::current() {
  return tCurrent;
}

void ErrorCapture::add(ErrorRecord aRecord) {
  records_.push_back(std::move(aRecord));
}

std::vector<ErrorRecord> ErrorCapture::errors() const {
  std::vector<ErrorRecord> result;
  for (const ErrorRecord& record : records_)
    if (record.level >= XML_ERR_ERROR)
      result.push_back(record);
  return result;
}

std::string ErrorCapture::firstError(const std::string& aFallback) const {
  for (const ErrorRecord& record : records_)
    if (record.level >= XML_ERR_ERROR && !record.message.empty())
      return record.message;
  return aFallback;
}

void ErrorCapture::rethrowPending() {
  if (pending_)
    std::rethrow_exception(std::exchange(pending_, nullptr));
}

void XMLCALL ErrorCapture::onStructured(void* aContext, xmlErrorPtr aError) {
  auto* self = static_cast<ErrorCapture*>(aContext);
  if (self == nullptr || aError == nullptr)
    return;
  try {
    self->add(ErrorRecord{aError->level, aError->domain, aError->code, aError->line, aError->int2,
                          chompMessage(aError->message)});
  } catch (...) { // a C callback: keep the failure for after the library call
    if (!self->pending_)
      self->pending_ = std::current_exception();
  }
}

void XMLCDECL ErrorCapture::onGeneric(void* aContext, const char* aFormat, ...) {
  auto* self = static_cast<ErrorCapture*>(aContext);
  if (self == nullptr)
    return;
  char buffer[1024];
  va_list args;
  va_start(args, aFormat);
  std::vsnprintf(buffer, sizeof buffer, aFormat, args);
  va_end(args);
  try {
    // Generic reports may arrive in fragments; a line is complete at its newline.
    self->genericPending_ += buffer;
    std::size_t newline;
    while ((newline = self->genericPending_.find('\n')) != std::string::npos) {
      std::string line = self->genericPending_.substr(0, newline);
      self->genericPending_.erase(0, newline + 1);
      if (!line.empty())
        self->add(ErrorRecord{XML_ERR_ERROR, 0, 0, 0, 0, std::move(line)});
    }
  } catch (...) { // a C callback: keep the failure for after the library call
    if (!self->pending_)
      self->pending_ = std::current_exception();
  }
}

} // namespace nvs::platform::xml::detail
