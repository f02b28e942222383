// What the HTTPS and WinHTTP clients share on the way to the request layer: header values checked for line
// breaks, and the held certificate turned into the in-memory client certificate.
#pragma once

#include "base/nvsText.h"
#include "platform/crypto/Certificate.h"
#include "platform/http/HttpTransport.h"

#include <string>

namespace nvs::transport::detail {

/// A header value in ANSI bytes. A value holding CR or LF is refused: it would smuggle further header lines
/// (or a second request) onto the wire.
Bytes headerValue(StringView aName, StringView aValue);

/// The certificate with its chain and its unencrypted key, all PEM, for the TLS handshake; an empty
/// certificate gives none. A certificate without a key is passed on alone, so that the handshake fails with
/// the client-certificate error instead of silently going out anonymous.
platform::http::ClientCertificate clientCertificateOf(const platform::crypto::Certificate& aCertificate);

/// The one text of every client for a reply past the reply ceiling: "A resposta do servidor passa do limite
/// de N bytes".
String replyTooLargeText();

/// Overwrites the key bytes of a request once it has been sent.
void wipeSecrets(platform::http::Request& aRequest);

} // namespace nvs::transport::detail
