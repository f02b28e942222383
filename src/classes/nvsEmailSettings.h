// The host's view of the e-mail sender of one nvsGovX: server, login, sender, subject, body and the copy
// and blind-copy lists as delimited texts. Every property reads or writes the sender; the object keeps
// nothing of its own.
#pragma once

#include "classes/nvsSettingsObject.h"

#include "FendraGovX.h"

#include "lib/transport/nvsMailer.h"

namespace nvs {

class TEmailSettings : public TnvsSettingsObject<IEmailSettings, TnvsEmail> {
public:
  /// Made by a host through the class factory: views nothing.
  TEmailSettings();
  explicit TEmailSettings(std::weak_ptr<TnvsEmail> aEmail);

  HRESULT get_Server(BSTR* Value) override;
  HRESULT put_Server(BSTR Value) override;
  HRESULT get_Authentication(VARIANT_BOOL* Value) override;
  HRESULT put_Authentication(VARIANT_BOOL Value) override;
  /// The write splits off the display name (read as Nickname); a "<" without ">" is refused and both
  /// earlier values stay.
  HRESULT get_SenderEmail(BSTR* Value) override;
  HRESULT put_SenderEmail(BSTR Value) override;
  HRESULT get_Subject(BSTR* Value) override;
  HRESULT put_Subject(BSTR Value) override;
  HRESULT get_Message(BSTR* Value) override;
  HRESULT put_Message(BSTR Value) override;
  HRESULT get_Login(BSTR* Value) override;
  HRESULT put_Login(BSTR Value) override;
  HRESULT get_Password(BSTR* Value) override;
  HRESULT put_Password(BSTR Value) override;
  HRESULT get_Port(LONG* Value) override;
  HRESULT put_Port(LONG Value) override;
  HRESULT get_Timeout(LONG* Value) override;
  HRESULT put_Timeout(LONG Value) override;
  HRESULT get_Nickname(BSTR* Value) override;
  HRESULT get_isContentHTML(VARIANT_BOOL* Value) override;
  HRESULT put_isContentHTML(VARIANT_BOOL Value) override;
  /// The copy lists as one delimited text: comma and quote, blanks separating items too.
  HRESULT get_CC(BSTR* Value) override;
  HRESULT put_CC(BSTR Value) override;
  HRESULT get_BCC(BSTR* Value) override;
  HRESULT put_BCC(BSTR Value) override;
};

} // namespace nvs
