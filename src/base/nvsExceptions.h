// The exception hierarchy: the run-time's exception classes the modules raise, and the system's own.
// Every class knows its own name, which appears inside messages ("Exceção: %s - Mensagem: %s").
#pragma once

#include "base/nvsFormat.h"
#include "base/nvsType.h"

#include <exception>
#include <string>

namespace nvs {

/// The name a class carries, passed down its constructors so that the bases see the final class's name
/// while it is being built (a virtual call from a base constructor would not).
struct ClassNameTag {
  const char16_t* name;
};

/// The run-time's exception base (class "Exception"): a message text.
class Exception : public std::exception {
public:
  explicit Exception(String aMessage) : Exception(ClassNameTag{u"Exception"}, std::move(aMessage)) {}
  static Exception CreateFmt(StringView aMsg, FormatArgs aArgs) { return Exception(Format(aMsg, aArgs)); }

  const char16_t* ClassName() const noexcept { return className_; }
  const String& Message() const noexcept { return message_; }
  void SetMessage(String aMessage);
  /// The message in UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

protected:
  Exception(ClassNameTag aTag, String aMessage);

private:
  const char16_t* className_;
  String message_;
  std::string what_;
};

/// Declares a run-time exception class that only adds its type.
#define NVS_RUNTIME_EXCEPTION(Name, Base)                                                                    \
  class Name : public Base {                                                                                 \
  public:                                                                                                    \
    explicit Name(String aMessage) : Base(ClassNameTag{u"" #Name}, std::move(aMessage)) {}                   \
    static Name CreateFmt(StringView aMsg, FormatArgs aArgs) { return Name(Format(aMsg, aArgs)); }           \
                                                                                                             \
  protected:                                                                                                 \
    Name(ClassNameTag aTag, String aMessage) : Base(aTag, std::move(aMessage)) {}                            \
  }

// The run-time failures the modules let through with the run-time's own texts.
NVS_RUNTIME_EXCEPTION(EConvertError, Exception);
NVS_RUNTIME_EXCEPTION(EOutOfMemory, Exception);
NVS_RUNTIME_EXCEPTION(EListError, Exception);
NVS_RUNTIME_EXCEPTION(EStreamError, Exception);
NVS_RUNTIME_EXCEPTION(EFOpenError, EStreamError);
NVS_RUNTIME_EXCEPTION(EFCreateError, EStreamError);
NVS_RUNTIME_EXCEPTION(EArgumentOutOfRangeException, Exception);
NVS_RUNTIME_EXCEPTION(EInvalidCast, Exception);
NVS_RUNTIME_EXCEPTION(EAbstractError, Exception);

/// Base of almost all own exceptions. Its constructors report to an optional handler, before the throw:
/// the plain constructor with "Exceção: %s - Mensagem: %s", CreateFmt with the formatted message alone.
class EnvsBaseException : public Exception {
public:
  using Handler = TnvsOnLogEvent;
  explicit EnvsBaseException(String aMsg, Handler aLogEventHandler = {})
      : EnvsBaseException(ClassNameTag{u"EnvsBaseException"}, std::move(aMsg), aLogEventHandler, false) {}
  static EnvsBaseException CreateFmt(StringView aMsg, FormatArgs aArgs, Handler aLogEventHandler = {}) {
    return EnvsBaseException(ClassNameTag{u"EnvsBaseException"}, Format(aMsg, aArgs), aLogEventHandler, true);
  }

protected:
  EnvsBaseException(ClassNameTag aTag, String aMsg, const Handler& aLogEventHandler, bool aFormatted);
};

/// Base of the signing exceptions: its constructors pass exactly the message to an optional log function.
class EnvsBaseLogableException : public Exception {
public:
  using Handler = TnvsLogFunction;
  explicit EnvsBaseLogableException(String aMsg, Handler aLogFunction = {})
      : EnvsBaseLogableException(ClassNameTag{u"EnvsBaseLogableException"}, std::move(aMsg), aLogFunction,
                                 false) {}
  static EnvsBaseLogableException CreateFmt(StringView aMsg, FormatArgs aArgs, Handler aLogFunction = {}) {
    return EnvsBaseLogableException(ClassNameTag{u"EnvsBaseLogableException"}, Format(aMsg, aArgs),
                                    aLogFunction, true);
  }

protected:
  EnvsBaseLogableException(ClassNameTag aTag, String aMsg, const Handler& aLogFunction, bool aFormatted);
};

/// Declares an own exception class that only adds its type; Base is one of the two families above.
#define NVS_EXCEPTION(Name, Base)                                                                            \
  class Name : public Base {                                                                                 \
  public:                                                                                                    \
    explicit Name(String aMsg, Handler aHandler = {})                                                        \
        : Base(ClassNameTag{u"" #Name}, std::move(aMsg), aHandler, false) {}                                 \
    static Name CreateFmt(StringView aMsg, FormatArgs aArgs, Handler aHandler = {}) {                        \
      return Name(ClassNameTag{u"" #Name}, Format(aMsg, aArgs), aHandler, true);                             \
    }                                                                                                        \
                                                                                                             \
  protected:                                                                                                 \
    Name(ClassNameTag aTag, String aMsg, const Handler& aHandler, bool aFormatted)                           \
        : Base(aTag, std::move(aMsg), aHandler, aFormatted) {}                                               \
  }

NVS_EXCEPTION(EnvsException, EnvsBaseException);
NVS_EXCEPTION(EnvsCheckParams, EnvsBaseException);
NVS_EXCEPTION(EnvsFileNotFoundException, EnvsBaseException);
NVS_EXCEPTION(EnvsDirNotFoundException, EnvsBaseException);
NVS_EXCEPTION(EnvsLogException, EnvsBaseException);
NVS_EXCEPTION(EnvsSingletonException, EnvsBaseException);
NVS_EXCEPTION(EnvsHTTPSecureCertRevFailedException, EnvsException);
NVS_EXCEPTION(EnvsInvalidProductException, EnvsBaseException);
NVS_EXCEPTION(EnvsInvalidCertificate, EnvsBaseException);
NVS_EXCEPTION(EnvsCacheException, EnvsException);
NVS_EXCEPTION(EnvsRedeException, EnvsException);
NVS_EXCEPTION(EnvsConfigINIException, EnvsException);
NVS_EXCEPTION(EnvsCertStoreException, EnvsException);
NVS_EXCEPTION(EnvsCertificateException, EnvsException);
NVS_EXCEPTION(EnvsXMLSignerBaseException, EnvsBaseLogableException);
NVS_EXCEPTION(EnvsXMLSignerException, EnvsXMLSignerBaseException);
NVS_EXCEPTION(EnvsSignerCaminhoCertificado, EnvsXMLSignerBaseException);
NVS_EXCEPTION(EnvsEmail, EnvsException);
NVS_EXCEPTION(EnvsEmail_EnviarEmailException, EnvsEmail);
NVS_EXCEPTION(EnvsEmail_CamposnullException, EnvsEmail);
NVS_EXCEPTION(EnvsEmail_ApelidoException, EnvsEmail);
NVS_EXCEPTION(EnvsPrintRBException, EnvsException);
NVS_EXCEPTION(EnvsPrintPaperNameException, EnvsException);
NVS_EXCEPTION(EnbException, EnvsException);
NVS_EXCEPTION(EnbElementConversionException, EnbException);
NVS_EXCEPTION(EnbElementIsEmptyException, EnbException);
NVS_EXCEPTION(EnbItemNotFoundException, EnbException);
NVS_EXCEPTION(EnbPrototypeException, EnbException);
NVS_EXCEPTION(EnbHashException, EnbException);

/// The class name and message of whatever is being handled, as the run-time would report them:
/// own and run-time exceptions by their names, std::bad_alloc as "EOutOfMemory", anything else as
/// "Exception". For the handlers that must name a failure ("Erro: %s - %s").
struct CaughtException {
  String className;
  String message;
};
CaughtException DescribeException(std::exception_ptr aError);

} // namespace nvs
