// STAND-IN: the trust anchors of the e-mail sender until the crypto layer's trust provider is on main.
// OpenSSL's default verify paths always apply; tests add their own CA here.
#pragma once

#include "platform/smtp/SmtpClient.h"

#include <string>

namespace nvs::transport_detail {

/// The anchors the sender's TLS sessions add to OpenSSL's default verify paths.
platform::smtp::TrustSetup MailTrust();
/// Test seam: PEM certificates added as anchors (empty: none).
void SetMailTrustAnchorsPem(std::string aPem);

} // namespace nvs::transport_detail
