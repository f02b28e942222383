// The error-code tables of the HTTPS client: 240 codes of its families and the 22 PKCS#12 codes, each row
// "(CONSTANT_NAME) explanation" as the client family documents them, looked up by binary search.
#include "lib/transport/nvsSbbHttpUtils.h"

#include <algorithm>
#include <array>
#include <limits>

namespace nvs {

namespace {

// One table row: a numeric error code of the client family and the text shown for it. A plain
// aggregate of an integer and a pointer can be built in constant expressions, so both tables below
// are constexpr arrays whose order is checked at compile time. The text pointers refer to string
// literals with static storage, so the rows stay valid for the whole run. describe() only copies
// their characters into the String it returns.
struct ErrorRow {
  // The lookup key. Within one table each code appears once and the rows ascend by it, as the
  // static_assert after isSorted enforces. The binary search in describe() depends on that order
  // and would miss rows that are out of place.
  int32_t code;
  const char16_t* text;
};

// Sorted by code. Rows with the constant name alone are those the family leaves unexplained.
constexpr std::array kErrorRows = std::to_array<ErrorRow>({
    {1, u"(ERROR_SSH_INVALID_IDENTIFICATION_STRING) SSH error: invalid identification string."},
    {2, u"(ERROR_SSH_INVALID_VERSION) SSH error: invalid version."},
    {3, u"(ERROR_SSH_INVALID_MESSAGE_CODE) SSH error: invalid message code."},
    {4, u"(ERROR_SSH_INVALID_CRC) SSH error: invalid CRC."},
    {5, u"(ERROR_SSH_INVALID_PACKET_TYPE) SSH error: invalid packet type."},
    {6, u"(ERROR_SSH_INVALID_PACKET) SSH error: invalid packet."},
    {7, u"(ERROR_SSH_UNSUPPORTED_CIPHER) SSH error: unsupported cipher."},
    {8, u"(ERROR_SSH_UNSUPPORTED_AUTH_TYPE) SSH error: unsupported authentication type."},
    {9, u"(ERROR_SSH_INVALID_RSA_CHALLENGE) SSH error: invalid RSA challenge."},
    {10, u"(ERROR_SSH_AUTHENTICATION_FAILED) SSH error: authentication failed."},
    {11, u"(ERROR_SSH_INVALID_PACKET_SIZE) SSH error: invalid packet size."},
    {101, u"(ERROR_SSH_HOST_NOT_ALLOWED_TO_CONNECT) SSH error: host not allowed to connect."},
    {102, u"(ERROR_SSH_PROTOCOL_ERROR) SSH error: protocol error."},
    {103, u"(ERROR_SSH_KEY_EXCHANGE_FAILED) SSH error: key exchange failed."},
    {105, u"(ERROR_SSH_INVALID_MAC) SSH error: invalid MAC."},
    {106, u"(ERROR_SSH_COMPRESSION_ERROR) SSH error: compression error."},
    {107, u"(ERROR_SSH_SERVICE_NOT_AVAILABLE) SSH error: service not available."},
    {108, u"(ERROR_SSH_PROTOCOL_VERSION_NOT_SUPPORTED) SSH error: protocol version not supported."},
    {109, u"(ERROR_SSH_HOST_KEY_NOT_VERIFIABLE) SSH error: host key not verifiable."},
    {110, u"(ERROR_SSH_CONNECTION_LOST) SSH error: connection lost."},
    {111, u"(ERROR_SSH_APPLICATION_CLOSED) SSH error: application closed."},
    {112, u"(ERROR_SSH_TOO_MANY_CONNECTIONS) SSH error: too many connections."},
    {113, u"(ERROR_SSH_AUTH_CANCELLED_BY_USER) SSH error: authentication cancelled by user."},
    {114, u"(ERROR_SSH_NO_MORE_AUTH_METHODS_AVAILABLE) SSH error: no more authentication methods available."},
    {115, u"(ERROR_SSH_ILLEGAL_USERNAME) SSH error: illegal user name."},
    {200, u"(ERROR_SSH_INTERNAL_ERROR) SSH error: internal error."},
    {222, u"(ERROR_SSH_NOT_CONNECTED) SSH error: not connected."},
    {501, u"(ERROR_SSH_CONNECTION_CANCELLED_BY_USER) SSH error: connection cancelled by user."},
    {502, u"(ERROR_SSH_FORWARD_DISALLOWED) SSH error: forward disallowed."},
    {503, u"(ERROR_SSH_ONKEYVALIDATE_NOT_ASSIGNED) SSH error: OnKeyValidate handler not assigned."},
    {601, u"(ERROR_SSH_GSSKEX_SERVER_ERROR_MESSAGE) SSH error: GSS key exchange server error message."},
    {603, u"(ERROR_SSH_GSSAPI_SERVER_ERROR_MESSAGE) SSH error: GSSAPI server error message."},
    {700, u"(SSH_TUNNEL_ERROR_ALREADY_CONNECTED) SSH tunnel error: already connected."},
    {701, u"(SSH_TUNNEL_ERROR_NOT_BOUND_TO_SSH_CLASS) SSH tunnel error: not bound to SSH class."},
    {702, u"(SSH_TUNNEL_ERROR_SSH_NOT_CONNECTED) SSH tunnel error: SSH not connected."},
    {703, u"(SSH_TUNNEL_ERROR_UNSUPPORTED_BY_SSH_VERSION) SSH tunnel error: unsupported by SSH version."},
    {704, u"(SSH_TUNNEL_ERROR_UNSUPPORTED_ACTION) SSH tunnel error: unsupported action."},
    {705, u"(SSH_TUNNEL_ERROR_OPEN_FAILED) SSH tunnel error: open failed."},
    {1024, u"(ERROR_VFS_ERROR_FLAG) Virtual file system error flag."},
    {2048, u"(ERROR_VFS_CUSTOM_ERROR_FLAG) Virtual file system custom error flag."},
    {3329, u"(SB_ERROR_SSH_KEYS_INVALID_PUBLIC_KEY) SSH key error: invalid public key."},
    {3330, u"(SB_ERROR_SSH_KEYS_INVALID_PRIVATE_KEY) SSH key error: invalid private key."},
    {3331, u"(SB_ERROR_SSH_KEYS_FILE_READ_ERROR) SSH key error: file read error."},
    {3332, u"(SB_ERROR_SSH_KEYS_FILE_WRITE_ERROR) SSH key error: file write error."},
    {3333, u"(SB_ERROR_SSH_KEYS_UNSUPPORTED_ALGORITHM) SSH key error: unsupported algorithm."},
    {3334, u"(SB_ERROR_SSH_KEYS_INTERNAL_ERROR) SSH key error: internal error."},
    {3335, u"(SB_ERROR_SSH_KEYS_BUFFER_TOO_SMALL) SSH key error: buffer too small."},
    {3336, u"(SB_ERROR_SSH_KEYS_NO_PRIVATE_KEY) SSH key error: no private key."},
    {3337, u"(SB_ERROR_SSH_KEYS_INVALID_PASSPHRASE) SSH key error: invalid passphrase."},
    {3338, u"(SB_ERROR_SSH_KEYS_UNSUPPORTED_PEM_ALGORITHM) SSH key error: unsupported PEM algorithm."},
    {7425, u"(PEM_DECODE_RESULT_INVALID_FORMAT) PEM decoding error: invalid format."},
    {7426, u"(PEM_DECODE_RESULT_INVALID_PASSPHRASE) PEM decoding error: invalid passphrase."},
    {7427, u"(PEM_DECODE_RESULT_NOT_ENOUGH_SPACE) PEM decoding error: not enough space."},
    {7428, u"(PEM_DECODE_RESULT_UNKNOWN_CIPHER) PEM decoding error: unknown cipher."},
    {8193, u"(SB_MESSAGE_ERROR_NO_ENCRYPTED_DATA) PKCS#7 message error: no encrypted data."},
    {8194, u"(SB_MESSAGE_ERROR_NO_CERTIFICATE) PKCS#7 message error: no certificate."},
    {8195, u"(SB_MESSAGE_ERROR_KEY_DECRYPTION_FAILED) PKCS#7 message error: key decryption failed."},
    {8196, u"(SB_MESSAGE_ERROR_BUFFER_TOO_SMALL) PKCS#7 message error: buffer too small."},
    {8197, u"(SB_MESSAGE_ERROR_CONTENT_DECRYPTION_FAILED) PKCS#7 message error: content decryption failed."},
    {8198, u"(SB_MESSAGE_ERROR_INVALID_FORMAT) PKCS#7 message error: invalid format."},
    {8199, u"(SB_MESSAGE_ERROR_NO_RECIPIENTS) PKCS#7 message error: no recipients."},
    {8200, u"(SB_MESSAGE_ERROR_UNSUPPORTED_ALGORITHM) PKCS#7 message error: unsupported algorithm."},
    {8201, u"(SB_MESSAGE_ERROR_ENCRYPTION_FAILED) PKCS#7 message error: encryption failed."},
    {8202, u"(SB_MESSAGE_ERROR_INVALID_KEY_LENGTH) PKCS#7 message error: invalid key length."},
    {8203, u"(SB_MESSAGE_ERROR_NO_SIGNED_DATA) PKCS#7 message error: no signed data."},
    {8204, u"(SB_MESSAGE_ERROR_INVALID_SIGNATURE) PKCS#7 message error: invalid signature."},
    {8205, u"(SB_MESSAGE_ERROR_INVALID_DIGEST) PKCS#7 message error: invalid digest."},
    {8206, u"(SB_MESSAGE_ERROR_SIGNING_FAILED) PKCS#7 message error: signing failed."},
    {8207, u"(SB_MESSAGE_ERROR_INTERNAL_ERROR) PKCS#7 message error: internal error."},
    {8208, u"(SB_MESSAGE_ERROR_INVALID_MAC) PKCS#7 message error: invalid MAC."},
    {8209,
     u"(SB_MESSAGE_ERROR_UNSUPPORTED_SIGNATURE_TYPE) PKCS#7 message error: unsupported signature type."},
    {8210, u"(SB_MESSAGE_ERROR_INVALID_COUNTERSIGNATURE) PKCS#7 message error: invalid countersignature."},
    {8211, u"(SB_MESSAGE_ERROR_DIGEST_NOT_FOUND) PKCS#7 message error: digest not found."},
    {8212,
     u"(SB_MESSAGE_ERROR_UNSUPPORTED_DIGEST_ALGORITHM) PKCS#7 message error: unsupported digest algorithm."},
    {8213, u"(SB_MESSAGE_ERROR_CANCELLED_BY_USER) PKCS#7 message error: cancelled by user."},
    {8214, u"(SB_MESSAGE_ERROR_VERIFICATION_FAILED) PKCS#7 message error: verification failed."},
    {8215, u"(SB_MESSAGE_ERROR_DIGEST_CALCULATION_FAILED) PKCS#7 message error: digest calculation failed."},
    {8216, u"(SB_MESSAGE_ERROR_MAC_CALCULATION_FAILED) PKCS#7 message error: MAC calculation failed."},
    {8217, u"(SB_MESSAGE_ERROR_TSPCLIENT_NOT_FOUND) PKCS#7 message error: TSP client not found."},
    {8218, u"(SB_MESSAGE_ERROR_BAD_TIMESTAMP) PKCS#7 message error: bad timestamp."},
    {8219, u"(SB_MESSAGE_ERROR_KEYOP_FAILED_RSA) PKCS#7 message error: key operation failed RSA."},
    {8220, u"(SB_MESSAGE_ERROR_KEYOP_FAILED_DSA) PKCS#7 message error: key operation failed DSA."},
    {8221, u"(SB_MESSAGE_ERROR_KEYOP_FAILED_RSA_PSS) PKCS#7 message error: key operation failed RSA PSS."},
    {8222, u"(SB_MESSAGE_ERROR_NO_COMPRESSED_DATA) PKCS#7 message error: no compressed data."},
    {8223, u"(SB_MESSAGE_ERROR_KEYOP_FAILED_EC) PKCS#7 message error: key operation failed EC."},
    {8224, u"(SB_MESSAGE_ERROR_DC_BAD_ASYNC_STATE) PKCS#7 message error: distributed cryptography bad async "
           u"state."},
    {8225,
     u"(SB_MESSAGE_ERROR_DC_SERVER_ERROR) PKCS#7 message error: distributed cryptography server error."},
    {8226, u"(SB_MESSAGE_ERROR_DC_MODULE_UNAVAILABLE) PKCS#7 message error: distributed cryptography module "
           u"unavailable."},
    {8227, u"(SB_MESSAGE_ERROR_KEYOP_FAILED_GOST) PKCS#7 message error: key operation failed GOST."},
    {8228, u"(SB_MESSAGE_ERROR_NO_CONTENT_OR_DATA_URI) PKCS#7 message error: no content or data URI."},
    {8229, u"(SB_MESSAGE_ERROR_TIMESTAMPING_FAILED) PKCS#7 message error: timestamping failed."},
    {8230, u"(SB_MESSAGE_ERROR_NO_TIMESTAMPED_DATA) PKCS#7 message error: no timestamped data."},
    {8231, u"(SB_MESSAGE_ERROR_ASN_LIMIT_EXCEEDED) PKCS#7 message error: ASN.1 limit exceeded."},
    {8272, u"(SB_MESSAGE_ERROR_INVALID_MESSAGE_DIGEST) PKCS#7 message error: invalid message digest."},
    {8273, u"(SB_MESSAGE_WARNING_OMITTED_MESSAGE_DIGEST) PKCS#7 message warning: the message digest "
           u"attribute is omitted."},
    {8449, u"(SB_MSKEYBLOB_ERROR_UNSUPPORTED_BLOB_TYPE) Microsoft key blob error: unsupported blob type."},
    {8450, u"(SB_MSKEYBLOB_ERROR_INVALID_FORMAT) Microsoft key blob error: invalid format."},
    {8451, u"(SB_MSKEYBLOB_ERROR_UNSUPPORTED_VERSION) Microsoft key blob error: unsupported version."},
    {8452, u"(SB_MSKEYBLOB_ERROR_BUFFER_TOO_SMALL) Microsoft key blob error: buffer too small."},
    {8453, u"(SB_MSKEYBLOB_ERROR_NO_PRIVATE_KEY) Microsoft key blob error: no private key."},
    {8454, u"(SB_MSKEYBLOB_ERROR_UNSUPPORTED_ALGORITHM) Microsoft key blob error: unsupported algorithm."},
    {8705, u"(SB_CRL_ERROR_INVALID_FORMAT) CRL error: invalid format."},
    {8706, u"(SB_CRL_ERROR_BAD_SIGNATURE_ALGORITHM) CRL error: bad signature algorithm."},
    {8707, u"(SB_CRL_ERROR_INVALID_ISSUER) CRL error: invalid issuer."},
    {8708, u"(SB_CRL_ERROR_INVALID_SIGNATURE) CRL error: invalid signature."},
    {8709, u"(SB_CRL_ERROR_UNSUPPORTED_VERSION) CRL error: unsupported version."},
    {8710, u"(SB_CRL_ERROR_UNSUPPORTED_ALGORITHM) CRL error: unsupported algorithm."},
    {8711, u"(SB_CRL_ERROR_INVALID_CERTIFICATE) CRL error: invalid certificate."},
    {8712, u"(SB_CRL_ERROR_ALREADY_EXISTS) CRL error: already exists."},
    {8713, u"(SB_CRL_ERROR_NOT_FOUND) CRL error: not found."},
    {8714, u"(SB_CRL_ERROR_PRIVATE_KEY_NOT_FOUND) CRL error: private key not found."},
    {8715, u"(SB_CRL_ERROR_UNSUPPORTED_CERTIFICATE) CRL error: unsupported certificate."},
    {8716, u"(SB_CRL_ERROR_INTERNAL_ERROR) CRL error: internal error."},
    {8717, u"(SB_CRL_ERROR_BUFFER_TOO_SMALL) CRL error: buffer too small."},
    {8718, u"(SB_CRL_ERROR_NOTHING_TO_VERIFY) CRL error: nothing to verify."},
    {8719, u"(SB_CRL_ERROR_NO_SIGNED_CRL_FOUND) CRL error: no signed CRL found."},
    {9217, u"(SB_AUTHENTICODE_ERROR_INVALID_ARGUMENT) Authenticode error: invalid argument."},
    {9218, u"(SB_AUTHENTICODE_ERROR_CANCELLED) Authenticode error: cancelled."},
    {9219, u"(SB_AUTHENTICODE_ERROR_FILE_TOO_SMALL) Authenticode error: file too small."},
    {9220, u"(SB_AUTHENTICODE_ERROR_INVALID_EXECUTABLE) Authenticode error: invalid executable."},
    {9221, u"(SB_AUTHENTICODE_ERROR_INVALID_PE_FORMAT) Authenticode error: invalid PE format."},
    {9222, u"(SB_AUTHENTICODE_ERROR_NO_SIGNATURES) Authenticode error: no signatures."},
    {9223, u"(SB_AUTHENTICODE_ERROR_SIGNATURE_CORRUPTED) Authenticode error: signature corrupted."},
    {9224, u"(SB_AUTHENTICODE_ERROR_FILE_NOT_OPEN) Authenticode error: file not open."},
    {9225, u"(SB_AUTHENTICODE_ERROR_SIGNATURE_NOT_LAST) Authenticode error: signature not last."},
    {9226, u"(SB_AUTHENTICODE_ERROR_SIGNATURE_TIMESTAMPED) Authenticode error: signature timestamped."},
    {9227, u"(SB_AUTHENTICODE_ERROR_CANNOT_TIMESTAMP) Authenticode error: cannot timestamp."},
    {9228, u"(SB_AUTHENTICODE_ERROR_INVALID_TIMESTAMP) Authenticode error: invalid timestamp."},
    {9229, u"(SB_AUTHENTICODE_ERROR_NO_PENDING_TIMESTAMP) Authenticode error: no pending timestamp."},
    {20481, u"(SB_X509_ERROR_INVALID_PVK_FILE) X.509 certificate error: invalid PVK file."},
    {20482, u"(SB_X509_ERROR_INVALID_PASSWORD) X.509 certificate error: invalid password."},
    {20483, u"(SB_X509_ERROR_NO_PRIVATE_KEY) X.509 certificate error: no private key."},
    {20484, u"(SB_X509_ERROR_UNSUPPORTED_ALGORITHM) X.509 certificate error: unsupported algorithm."},
    {20485, u"(SB_X509_ERROR_INVALID_PRIVATE_KEY) X.509 certificate error: invalid private key."},
    {20486, u"(SB_X509_ERROR_INTERNAL_ERROR) X.509 certificate error: internal error."},
    {20487, u"(SB_X509_ERROR_BUFFER_TOO_SMALL) X.509 certificate error: buffer too small."},
    {20488, u"(SB_X509_ERROR_NO_CERTIFICATE) X.509 certificate error: no certificate."},
    {20489, u"(SB_X509_ERROR_UNRECOGNIZED_FORMAT)"},
    {24577, u"(ERROR_SSH_TCP_CONNECTION_FAILED) SSH error: TCP connection failed."},
    {24578, u"(ERROR_SSH_TCP_BIND_FAILED) SSH error: TCP bind failed."},
    {34049, u"(SB_XML_ENC_ERROR_NO_ENCRYPTEDDATA) XML encryption error: no EncryptedData element."},
    {34050, u"(SB_XML_ENC_ERROR_BAD_DECRYPTED_DATA) XML encryption error: bad decrypted data."},
    {34053,
     u"(SB_XML_ENC_ERROR_UNSUPPORTED_HASH_ALGORITHM) XML encryption error: unsupported hash algorithm."},
    {34054, u"(SB_XML_ENC_ERROR_BAD_KEYSIZE) XML encryption error: bad key size."},
    {34055, u"(SB_XML_ENC_ERROR_BAD_KEY_LENGTH) XML encryption error: bad key length."},
    {34056, u"(SB_XML_ENC_ERROR_NO_DOCUMENT) XML encryption error: no document."},
    {34096, u"(SB_XML_ENC_ERROR_INVALID_KEY) XML encryption error: invalid key."},
    {34098, u"(SB_XML_ENC_ERROR_NO_KEY_DATA) XML encryption error: no key data."},
    {34099, u"(SB_XML_ENC_ERROR_INVALID_KEY_DATA) XML encryption error: invalid key data."},
    {34128, u"(SB_XML_ENC_ERROR_INVALID_KEK) XML encryption error: invalid KEK."},
    {34130, u"(SB_XML_ENC_ERROR_KEK_NO_KEY_DATA) XML encryption error: KEK no key data."},
    {34131, u"(SB_XML_ENC_ERROR_KEK_INVALID_KEY_DATA) XML encryption error: KEK invalid key data."},
    {34303, u"(SB_XML_ENC_ERROR_UNKNOWN) XML encryption error: unknown."},
    {73729, u"(ERROR_SSL_CONNECTION_CANCELLED_BY_USER)"},
    {73730, u"(ERROR_SSL_TIMEOUT)"},
    {73731, u"(ERROR_SSL_UNSUPPORTED_MAC_ALGORITHM)"},
    {73732,
     u"(ERROR_SSL_CLIENT_KEX_COMPUTATION_ERROR) SSL/TLS error: client key exchange computation error."},
    {73733, u"(ERROR_SSL_COMPRESSION_ERROR) SSL/TLS error: compression error."},
    {73734, u"(ERROR_SSL_CRYPTO_NOT_INITIALIZED) SSL/TLS error: crypto not initialized."},
    {73735, u"(ERROR_SSL_PRIVATE_KEY_OPERATION_FAILED) Private key operation failed. Please ensure that the "
            u"private key of the certificate used for authentication is accessible (e.g. that the hardware "
            u"token is in). If the key is fine, please contact the support team."},
    {75777, u"(ERROR_SSL_UNEXPECTED_MESSAGE) SSL/TLS error: unexpected message."},
    {75778, u"(ERROR_SSL_BAD_RECORD_MAC) SSL/TLS error: bad record MAC."},
    {75779, u"(ERROR_SSL_DECRYPTION_FAILED) SSL/TLS error: decryption failed."},
    {75780, u"(ERROR_SSL_RECORD_OVERFLOW) SSL/TLS error: record overflow."},
    {75781, u"(ERROR_SSL_DECOMPRESSION_FAILURE) SSL/TLS error: decompression failure."},
    {75782, u"(ERROR_SSL_HANDSHAKE_FAILURE) Incompatible versions or cipher suite lists. Try to play with "
            u"version and cipher suite sets. Check that the server certificate is provided and has an "
            u"associated private key."},
    {75783, u"(ERROR_SSL_NO_CERTIFICATE) The certificate provided by the peer is not valid."},
    {75784, u"(ERROR_SSL_BAD_CERTIFICATE) The certificate provided by the peer is not valid."},
    {75785, u"(ERROR_SSL_UNSUPPORTED_CERTIFICATE) The certificate provided by the peer is not valid."},
    {75786, u"(ERROR_SSL_CERTIFICATE_REVOKED) The certificate provided by the peer is not valid."},
    {75787, u"(ERROR_SSL_CERTIFICATE_EXPIRED) The certificate provided by the peer is not valid."},
    {75788, u"(ERROR_SSL_CERTIFICATE_UNKNOWN) The certificate provided by the peer is not valid."},
    {75789, u"(ERROR_SSL_ILLEGAL_PARAMETER) SSL/TLS error: illegal parameter."},
    {75790, u"(ERROR_SSL_UNKNOWN_CA) The certificate provided by the peer is not valid."},
    {75791, u"(ERROR_SSL_ACCESS_DENIED) SSL/TLS error: access denied."},
    {75792, u"(ERROR_SSL_DECODE_ERROR) SSL/TLS error: decode error."},
    {75793, u"(ERROR_SSL_DECRYPT_ERROR) SSL/TLS error: decrypt error."},
    {75794, u"(ERROR_SSL_EXPORT_RESTRICTION) SSL/TLS error: export restriction."},
    {75795, u"(ERROR_SSL_PROTOCOL_VERSION) SSL/TLS error: protocol version."},
    {75796, u"(ERROR_SSL_INSUFFICIENT_SECURITY) SSL/TLS error: insufficient security."},
    {75797, u"(ERROR_SSL_INTERNAL_ERROR) SSL/TLS error: internal error."},
    {75798, u"(ERROR_SSL_USER_CANCELED) SSL/TLS error: user cancelled."},
    {75799, u"(ERROR_SSL_NO_RENEGOTIATION) SSL/TLS error: no renegotiation."},
    {75800, u"(ERROR_SSL_CLOSE_NOTIFY) SSL/TLS error: close notify."},
    {75801, u"(ERROR_SSL_UNKNOWN_PROTOCOL_ERROR)"},
    {79873, u"(SB_OCSP_ERROR_NO_CERTIFICATES)"},
    {79874, u"(SB_OCSP_ERROR_NO_ISSUER_CERTIFICATES)"},
    {79875, u"(SB_OCSP_ERROR_WRONG_DATA)"},
    {79876, u"(SB_OCSP_ERROR_NO_EVENT_HANDLER)"},
    {79877, u"(SB_OCSP_ERROR_NO_PARAMETERS)"},
    {79878, u"(SB_OCSP_ERROR_NO_REPLY)"},
    {79879, u"(SB_OCSP_ERROR_WRONG_SIGNATURE)"},
    {79880, u"(SB_OCSP_ERROR_UNSUPPORTED_ALGORITHM)"},
    {79881, u"(SB_OCSP_ERROR_INVALID_RESPONSE)"},
    {79882, u"(SB_OCSP_ERROR_WRONG_HTTP_REPLY)"},
    {81921, u"(SB_TSP_ERROR_UNRECOGNIZED_FORMAT) Time-stamping error: unrecognized format."},
    {81922, u"(SB_TSP_ERROR_DATA_TOO_LONG) Time-stamping error: data too long."},
    {81923, u"(SB_TSP_ERROR_UNSUPPORTED_REPLY) Time-stamping error: unsupported reply."},
    {81924, u"(SB_TSP_ERROR_GENERAL_ERROR) Time-stamping error: general error."},
    {81925, u"(SB_TSP_ERROR_REQUEST_REJECTED) Time-stamping error: request rejected."},
    {83969, u"(SB_TSP_ERROR_ABORTED) Time-stamping error: aborted."},
    {83970, u"(SB_TSP_ERROR_NO_REPLY) Time-stamping error: no reply."},
    {83971, u"(SB_TSP_ERROR_NO_PARAMETERS) Time-stamping error: no parameters."},
    {83972, u"(SB_TSP_ERROR_NO_CERTIFICATES) Time-stamping error: no certificates."},
    {83973, u"(SB_TSP_ERROR_WRONG_DATA) Time-stamping error: wrong data."},
    {83974, u"(SB_TSP_ERROR_WRONG_IMPRINT) Time-stamping error: wrong imprint."},
    {83975, u"(SB_TSP_ERROR_WRONG_NONCE) Time-stamping error: wrong nonce."},
    {83976, u"(SB_TSP_ERROR_UNEXPECTED_CERTIFICATES) Time-stamping error: unexpected certificates."},
    {96257, u"(SB_SOCKET_ERROR_WINSOCK_INIT_FAILED) Socket error: Winsock initialisation failed."},
    {96258, u"(SB_SOCKET_ERROR_WRONG_SOCKET_STATE) Socket error: wrong socket state."},
    {96259, u"(SB_SOCKET_ERROR_NOT_A_SOCKET) Socket error: not a socket."},
    {96260, u"(SB_SOCKET_ERROR_INVALID_ADDRESS) Socket error: invalid address."},
    {96261, u"(SB_SOCKET_ERROR_ACCEPT_FAILED) Socket error: accept failed."},
    {96262, u"(SB_SOCKET_ERROR_ADDRESS_FAMILY_MISMATCH) Socket error: address family mismatch."},
    {96263, u"(SB_SOCKET_ERROR_INVALID_SOCKET_TYPE) Socket error: invalid socket type."},
    {96264, u"(SB_SOCKET_ERROR_SOCKS_NEGOTIATION_FAILED) Socket error: SOCKS negotiation failed."},
    {96265, u"(SB_SOCKET_ERROR_SOCKS_AUTH_FAILED) Socket error: SOCKS authentication failed."},
    {96266, u"(SB_SOCKET_ERROR_SOCKS_FAILED_TO_RESOLVE_DESTINATION_ADDRESS) Socket error: SOCKS failed to "
            u"resolve destination address."},
    {96267, u"(SB_SOCKET_ERROR_DNS_SECURITY_FAILURE) Socket error: DNS security failure."},
    {96268, u"(SB_SOCKET_ERROR_DNS_TIMEOUT) Socket error: DNS timeout."},
    {96269, u"(SB_SOCKET_ERROR_WEBTUNNEL_NEGOTIATION_FAILED) Socket error: web tunnel negotiation failed."},
    {96270, u"(SB_SOCKET_ERROR_TIMEOUT) Timeout occured while trying to use the socket connection"},
    {100353, u"(SB_HTTP_ERROR_CONNECT_FAILED) Error happened when opening connection to the remote host. "
             u"This includes impossibility to connect, forceful closing of socket after connection and "
             u"SSL/TLS handshake failure."},
    {100354, u"(SB_HTTP_ERROR_REQUEST_NOT_COMPLETED) Communication failed for unidentified reason during "
             u"sending request or retrieving response."},
    {100355, u"(SB_HTTP_ERROR_INVALID_PROTOCOL_IN_URI) HTTP error: invalid protocol in URI."},
    {100356, u"(SB_HTTP_ERROR_DATETIME_PARSING_ERROR) HTTP error: date/time parsing error."},
    {100357, u"(SB_HTTP_ERROR_COMPRESSION_ERROR) HTTP error: compression error."},
    {100358, u"(SB_HTTP_ERROR_AUTH_FAILURE) HTTP error: authentication failure."},
    {100359, u"(SB_HTTP_ERROR_CANT_PARSE_RESPONSE) HTTP error: cannot parse response."},
    {100360, u"(SB_HTTP_ERROR_CANT_PARSE_REQUEST) HTTP error: cannot parse request."},
    {102400, u"(ERROR_FACILITY_VFS) Error facility of the virtual file system."},
    {103426, u"(SB_VFS_ERROR_FILE_NOT_FOUND) Virtual file system error: file not found."},
    {103427, u"(SB_VFS_ERROR_PATH_NOT_FOUND) Virtual file system error: path not found."},
    {103429, u"(SB_VFS_ERROR_ACCESS_DENIED) Virtual file system error: access denied."},
    {103443, u"(SB_VFS_ERROR_WRITE_PROTECT) Virtual file system error: write protect."},
    {103447, u"(SB_VFS_ERROR_ERROR_CRC) Virtual file system error: error CRC."},
    {103474, u"(SB_VFS_ERROR_NOT_SUPPORTED) Virtual file system error: not supported."},
    {103511, u"(SB_VFS_ERROR_INVALID_PARAMETER) Virtual file system error: invalid parameter."},
    {104448, u"(SB_VFS_UNSPECIFIED_ERROR) Any unspecified error"},
    {104536, u"(SB_VFS_ERROR_NO_MEDIA) Virtual file system error: no media in the device."},
});
// Pins the row count of the general table. A row lost or duplicated while editing the long list of
// literals changes the size and stops the build here. Adding or removing a code therefore means
// updating this number together with the file's heading comment, which quotes the same count.
static_assert(kErrorRows.size() == 240);

// The PKCS#12 codes run from 7937 to 7958, and none of them appears in kErrorRows, whose rows jump
// from 7428 to 8193. So ErrorCodeDescription(7955) finds no row and yields "7955 - Motivo
// desconhecido", while PKCS12ErrorCodeDescription(7955) yields the invalid-password text. Whoever
// describes a failure has to pick the table that matches the operation that failed.
constexpr std::array kPkcs12Rows = std::to_array<ErrorRow>({
    {7937, u"(SB_PKCS12_ERROR_INVALID_ASN_DATA) Buffer doesn't contain a valid PFX sequence"},
    {7938, u"(SB_PKCS12_ERROR_NO_DATA) The PFX message doesn't contain any certificate"},
    {7939, u"(SB_PKCS12_ERROR_INVALID_DATA) Some parameters of PFX message are invalid"},
    {7940, u"(SB_PKCS12_ERROR_INVALID_VERSION) PFX message version is invalid"},
    {7941, u"(SB_PKCS12_ERROR_INVALID_CONTENT) PFX message contains invalid content"},
    {7942,
     u"(SB_PKCS12_ERROR_INVALID_AUTHENTICATED_SAFE_DATA) AuthenticatedSafe part of PFX message is invalid"},
    {7943, u"(SB_PKCS12_ERROR_INVALID_MAC_DATA) MAC part of PFX message PFX message is invalid"},
    {7944,
     u"(SB_PKCS12_ERROR_INVALID_SAFE_CONTENTS) The entity located in PFX message has invalid content type."},
    {7945, u"(SB_PKCS12_ERROR_INVALID_SAFE_BAG) The entity located in PFX message has invalid format"},
    {7946, u"(SB_PKCS12_ERROR_INVALID_SHROUDED_KEY_BAG) The private key contained in PFX message has invalid "
           u"format"},
    {7947, u"(SB_PKCS12_ERROR_UNKNOWN_PBE_ALGORITHM) Loading: unknown PBE algorithm was used to encrypt the "
           u"message."},
    {7948,
     u"(SB_PKCS12_ERROR_INTERNAL_ERROR) Internal error occured. Please contact SecureBlackbox support."},
    {7949, u"(SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS) PBE algorithm params (iteration count and salt) "
           u"are invalid"},
    {7950, u"(SB_PKCS12_ERROR_INVALID_CERT_BAG) The certificate contained in PFX message has invalid format"},
    {7951, u"(SB_PKCS12_ERROR_UNSUPPORTED_CERTIFICATE_TYPE) The certificate contained in PFX message has "
           u"unsupported type"},
    {7952,
     u"(SB_PKCS12_ERROR_INVALID_PRIVATE_KEY) The private key contained in PFX message has invalid format"},
    {7953, u"(SB_PKCS12_ERROR_INVALID_MAC) MAC verification failed"},
    {7954, u"(SB_PKCS12_ERROR_NO_CERTIFICATES) Saving: nothing to save"},
    {7955,
     u"(SB_PKCS12_ERROR_INVALID_PASSWORD) Invalid password was specified. Can not decrypt certificate."},
    {7956,
     u"(SB_PKCS12_ERROR_BUFFER_TOO_SMALL) Buffer doesn't have enough space to store encoded certificate"},
    {7957, u"(SB_PKCS12_ERROR_INVALID_CRL_BAG) Invalid PKCS12 Bag structure."},
    {7958, u"(SB_PKCS12_ERROR_UNSUPPORTED_CRL_TYPE) Unsupported CRL type."},
});
// Same guard as for the general table. The 22 rows cover 7937 to 7958 with no gap, so a new
// PKCS#12 code must be appended in ascending order and this count raised by one, or the build
// stops here.
static_assert(kPkcs12Rows.size() == 22);

// Evaluated in a constant expression, so a table out of order becomes a compile error rather than
// a lookup that quietly misses a code. Comparing each row only with its predecessor is enough,
// because strict ascent between neighbours implies strict ascent over the whole table.
template <std::size_t N> constexpr bool isSorted(const std::array<ErrorRow, N>& aRows) {
  // Starting at 1 means a table of zero or one row never enters the loop and counts as sorted. The
  // test uses >=, so two rows with the same code fail just like rows out of order. With a
  // duplicate, lower_bound could land on either row, and the text shown would depend on where it
  // landed.
  for (std::size_t i = 1; i < N; ++i)
    if (aRows[i - 1].code >= aRows[i].code)
      return false;
  // Reached only when every adjacent pair ascended strictly, which is what lower_bound in
  // describe() needs to return the one matching row.
  return true;
}
// Both tables must pass before any lookup is compiled against them. The message names the
// condition the binary search relies on, so a failing build points at the row order rather than at
// describe().
static_assert(isSorted(kErrorRows) && isSorted(kPkcs12Rows), "binary search needs ascending, unique codes");

// Builds the text for one code from the given table: the code, " - " and the row's text, or the
// fixed fallback when the table has no row for that code. It is a template over N so the same
// search serves the 240-row and the 22-row arrays directly, without copying them into a common
// container.
template <std::size_t N> String describe(const std::array<ErrorRow, N>& aRows, int32_t aCode) {
  // With this comparator, lower_bound returns the first row whose code is not less than aCode,
  // taking about eight comparisons for 240 rows. For 75783 it lands on the
  // ERROR_SSL_NO_CERTIFICATE row. For 104, which lies between 103 and 105, it lands on 105. For
  // anything above 104536 it returns end().
  const auto row = std::lower_bound(aRows.begin(), aRows.end(), aCode,
                                    [](const ErrorRow& aRow, int32_t aValue) { return aRow.code < aValue; });
  // The found row counts only if its code equals aCode exactly, because lower_bound also returns
  // the next larger row. In the cases above, 75783 keeps its text, and 104 lands on 105 and falls
  // back. A value past the last row also falls back, as do zero and negative values, which land on
  // row 1. No input raises or reads past the table.
  const char16_t* text = row != aRows.end() && row->code == aCode ? row->text : u"Motivo desconhecido";
  // The numeric code is put in front in every case, so an unknown code stays visible. For example,
  // 104 becomes "104 - Motivo desconhecido", and 75787 becomes "75787 -
  // (ERROR_SSL_CERTIFICATE_EXPIRED) The certificate provided by the peer is not valid." Rows
  // holding only the constant name give just that, so 73730 becomes "73730 - (ERROR_SSL_TIMEOUT)".
  return IntToStr(aCode) + u" - " + text;
}

// Only the ASCII digits 0 to 9 count. Other Unicode digits, signs and separators are treated like
// letters, so a code written as "75,782" splits at the comma and is read as 75.
bool isDigit(char16_t aChar) {
  return aChar >= u'0' && aChar <= u'9';
}

} // namespace

// Reads the first run of ASCII digits in the message as a decimal number and returns it, or 0 when
// there is no digit or the run does not fit in int32_t. Only the first run counts: "Erro 75782 -
// falha" gives 75782, but "TLS 1.2 erro 75782" gives 1. That matches the rule on
// EnvsHttpsClientError that its messages carry no digits besides the code. A minus sign is not
// read, so "-5" gives 5. Neither table has a row for 0, so 0 describes as unknown.
int32_t TnvsSbbHttpUtils::GetErrorCodeFromExceptionMsg(StringView aMessage) {
  // With no digit anywhere, first is end(), and the next search starts there too. The loop then
  // never runs and the result is 0. An empty message ends the same way.
  const auto first = std::find_if(aMessage.begin(), aMessage.end(), isDigit);
  // The run ends at the first non-digit after first, or at the end of the message. Digits after a
  // gap are never read, so "12ab34" gives 12.
  const auto last = std::find_if_not(first, aMessage.end(), isDigit);
  // Accumulated in 64 bits. Before each step the value is at most 2147483647, so value * 10 + 9
  // stays far below the int64_t limit. The overflow test below therefore sees the true result
  // instead of a wrapped one.
  int64_t value = 0;
  // Horner's rule, most significant digit first: "7953" goes 7, 79, 795, 7953. Leading zeros add
  // nothing, so "007953" also gives 7953.
  for (auto it = first; it != last; ++it) {
    // The subtraction yields 0 to 9, because every character in [first, last) passed isDigit.
    value = value * 10 + (*it - u'0');
    // Checked after every digit, so a long run stops as soon as it passes 2147483647. The run
    // "2147483647" returns that value, "2147483648" returns 0, and a run of thirty digits returns
    // 0 after its tenth digit without growing any further.
    if (value > std::numeric_limits<int32_t>::max())
      return 0; // no valid 32-bit integer: the message carries no code
  }
  // The loop finished without the value exceeding the int32_t maximum, and it never goes below
  // zero, so the narrowing cast keeps the value unchanged.
  return static_cast<int32_t>(value);
}

// Searches the general table only. PKCS#12 codes 7937 to 7958 are not in it and come back as
// "Motivo desconhecido" after their number, as do all codes between or beyond the listed rows.
String TnvsSbbHttpUtils::ErrorCodeDescription(int32_t aErrorCode) {
  return describe(kErrorRows, aErrorCode);
}

// Searches the PKCS#12 table only. Any code outside 7937 to 7958, including every code of the
// general table, comes back as "Motivo desconhecido" with its number in front.
String TnvsSbbHttpUtils::PKCS12ErrorCodeDescription(int32_t aErrorCode) {
  return describe(kPkcs12Rows, aErrorCode);
}

} // namespace nvs
