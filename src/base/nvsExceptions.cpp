// The exception bases: message storage and the report to the optional handler during construction.
#include "base/nvsExceptions.h"

#include <new>

namespace nvs {

Exception::Exception(ClassNameTag aTag, String aMessage)
    : className_(aTag.name), message_(std::move(aMessage)), what_(StringToUtf8(message_)) {}

void Exception::SetMessage(String aMessage) {
  message_ = std::move(aMessage);
  what_ = StringToUtf8(message_);
}

EnvsBaseException::EnvsBaseException(ClassNameTag aTag, String aMsg, const Handler& aLogEventHandler,
                                     bool aFormatted)
    : Exception(aTag, std::move(aMsg)) {
  if (!aLogEventHandler)
    return;
  // A handler that throws replaces this exception: its exception leaves the constructor.
  if (aFormatted)
    aLogEventHandler(Message(), 1);
  else
    aLogEventHandler(Format(u"Exceção: %s - Mensagem: %s", {ClassName(), Message()}), 1);
}

EnvsBaseLogableException::EnvsBaseLogableException(ClassNameTag aTag, String aMsg, const Handler& aLogFunction,
                                                   bool /*aFormatted*/)
    : Exception(aTag, std::move(aMsg)) {
  if (aLogFunction)
    aLogFunction(Message());
}

CaughtException DescribeException(std::exception_ptr aError) {
  try {
    std::rethrow_exception(aError);
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message()};
  } catch (const std::bad_alloc&) {
    return {u"EOutOfMemory", u"Out of memory"};
  } catch (const std::exception& e) {
    return {u"Exception", Utf8ToString(e.what())};
  } catch (...) {
    return {u"Exception", u""};
  }
}

} // namespace nvs
