// Tests of the HTTPS client's error texts: the code taken from a message, and the two code tables.
// The quoted rows are checked word for word; the rest by count, order and form.
#include "lib/transport/nvsSbbHttpUtils.h"

#include <gtest/gtest.h>

#include <set>

namespace nvs {
namespace {

TEST(SbbHttpUtils, ErrorCodeIsTheFirstRunOfDigits) {
  struct Case {
    const char16_t* message;
    int32_t code;
  };
  const Case cases[] = {
      {u"SSL error 75790 while connecting", 75790},
      {u"75790", 75790},
      {u"Connection to 127.0.0.1 port 443 refused", 127}, // the digit rule takes an address for the code
      {u"port 8443: error 75782", 8443},
      {u"no digits at all", 0},
      {u"", 0},
      {u"code 2147483647", 2147483647},
      {u"code 2147483648", 0},                  // does not fit in 32 bits
      {u"code 99999999999999999999 then 7", 0}, // only the first run counts
      {u"-42", 42},                             // a sign is not a digit
      {u"x0000075790y", 75790},
      {u"\u0661\u0662 arabic-indic digits then 5", 5}, // \d is ASCII only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.message));
    EXPECT_EQ(TnvsSbbHttpUtils::GetErrorCodeFromExceptionMsg(c.message), c.code);
  }
}

TEST(SbbHttpUtils, QuotedRowsReadWordForWord) {
  const String notValid = u"The certificate provided by the peer is not valid.";
  struct Case {
    int32_t code;
    String text;
  };
  const Case cases[] = {
      {75790, u"75790 - (ERROR_SSL_UNKNOWN_CA) " + notValid},
      {75783, u"75783 - (ERROR_SSL_NO_CERTIFICATE) " + notValid},
      {75784, u"75784 - (ERROR_SSL_BAD_CERTIFICATE) " + notValid},
      {75785, u"75785 - (ERROR_SSL_UNSUPPORTED_CERTIFICATE) " + notValid},
      {75786, u"75786 - (ERROR_SSL_CERTIFICATE_REVOKED) " + notValid},
      {75787, u"75787 - (ERROR_SSL_CERTIFICATE_EXPIRED) " + notValid},
      {75788, u"75788 - (ERROR_SSL_CERTIFICATE_UNKNOWN) " + notValid},
      {73735,
       u"73735 - (ERROR_SSL_PRIVATE_KEY_OPERATION_FAILED) Private key operation failed. Please ensure that "
       u"the private key of the certificate used for authentication is accessible (e.g. that the hardware "
       u"token is in). If the key is fine, please contact the support team."},
      {75782,
       u"75782 - (ERROR_SSL_HANDSHAKE_FAILURE) Incompatible versions or cipher suite lists. Try to play "
       u"with version and cipher suite sets. Check that the server certificate is provided and has an "
       u"associated private key."},
      {96270, u"96270 - (SB_SOCKET_ERROR_TIMEOUT) Timeout occured while trying to use the socket connection"},
      {100353,
       u"100353 - (SB_HTTP_ERROR_CONNECT_FAILED) Error happened when opening connection to the remote "
       u"host. This includes impossibility to connect, forceful closing of socket after connection and "
       u"SSL/TLS handshake failure."},
      {100354, u"100354 - (SB_HTTP_ERROR_REQUEST_NOT_COMPLETED) Communication failed for unidentified reason "
               u"during sending request or retrieving response."},
      {104448, u"104448 - (SB_VFS_UNSPECIFIED_ERROR) Any unspecified error"},
      // the rows that carry the constant name alone
      {20489, u"20489 - (SB_X509_ERROR_UNRECOGNIZED_FORMAT)"},
      {73729, u"73729 - (ERROR_SSL_CONNECTION_CANCELLED_BY_USER)"},
      {73730, u"73730 - (ERROR_SSL_TIMEOUT)"},
      {73731, u"73731 - (ERROR_SSL_UNSUPPORTED_MAC_ALGORITHM)"},
      {75801, u"75801 - (ERROR_SSL_UNKNOWN_PROTOCOL_ERROR)"},
      {79873, u"79873 - (SB_OCSP_ERROR_NO_CERTIFICATES)"},
      {79882, u"79882 - (SB_OCSP_ERROR_WRONG_HTTP_REPLY)"},
      // outside the table
      {0, u"0 - Motivo desconhecido"},
      {12, u"12 - Motivo desconhecido"},
      {104537, u"104537 - Motivo desconhecido"},
      {-5, u"-5 - Motivo desconhecido"},
      {7937, u"7937 - Motivo desconhecido"}, // a PKCS#12 code is not in the main table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TnvsSbbHttpUtils::ErrorCodeDescription(c.code), c.text);
  }
}

// Walks every code the families use: 240 rows, each "<code> - (NAME)" optionally followed by a blank and an
// explanation, and the name-only rows exactly those the family leaves unexplained.
TEST(SbbHttpUtils, TableHoldsTheFamiliesRowsInTheirForm) {
  const std::set<int32_t> nameOnly = {20489, 73729, 73730, 73731, 75801, 79873, 79874, 79875,
                                      79876, 79877, 79878, 79879, 79880, 79881, 79882};
  int rows = 0;
  for (int32_t code = 0; code <= 110000; ++code) {
    const String text = TnvsSbbHttpUtils::ErrorCodeDescription(code);
    const String prefix = IntToStr(code) + u" - ";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    const String row = text.substr(prefix.size());
    if (row == u"Motivo desconhecido")
      continue;
    ++rows;
    SCOPED_TRACE(StringToUtf8(text));
    ASSERT_EQ(row.front(), u'(');
    const auto close = row.find(u')');
    ASSERT_NE(close, String::npos);
    if (nameOnly.count(code))
      EXPECT_EQ(close + 1, row.size());
    else
      EXPECT_GT(row.size(), close + 2) << "an explanation follows the name";
  }
  EXPECT_EQ(rows, 240);
}

TEST(SbbHttpUtils, Pkcs12TableHasItsTwentyTwoRows) {
  EXPECT_EQ(TnvsSbbHttpUtils::PKCS12ErrorCodeDescription(7937),
            u"7937 - (SB_PKCS12_ERROR_INVALID_ASN_DATA) Buffer doesn't contain a valid PFX sequence");
  EXPECT_EQ(TnvsSbbHttpUtils::PKCS12ErrorCodeDescription(7943),
            u"7943 - (SB_PKCS12_ERROR_INVALID_MAC_DATA) MAC part of PFX message PFX message is invalid");
  EXPECT_EQ(TnvsSbbHttpUtils::PKCS12ErrorCodeDescription(7955),
            u"7955 - (SB_PKCS12_ERROR_INVALID_PASSWORD) Invalid password was specified. Can not decrypt "
            u"certificate.");
  EXPECT_EQ(TnvsSbbHttpUtils::PKCS12ErrorCodeDescription(7958),
            u"7958 - (SB_PKCS12_ERROR_UNSUPPORTED_CRL_TYPE) Unsupported CRL type.");
  int rows = 0;
  for (int32_t code = 7900; code < 8000; ++code)
    rows += TnvsSbbHttpUtils::PKCS12ErrorCodeDescription(code).find(u"Motivo desconhecido") == String::npos;
  EXPECT_EQ(rows, 22);
  EXPECT_EQ(TnvsSbbHttpUtils::PKCS12ErrorCodeDescription(75790), u"75790 - Motivo desconhecido");
}

} // namespace
} // namespace nvs
