// Readable texts for the HTTPS client's numeric error codes: the code found in an error message, and the
// table of the codes the client family reports (PKCS#12 codes in a table of their own).
#pragma once

#include "base/nvsText.h"

#include <cstdint>

namespace nvs {

class TnvsSbbHttpUtils {
public:
  /// The first run of decimal digits in aMessage as a number; 0 when there is none or it does not fit in
  /// 32 bits. Any digits count, so a port number in a message is taken for the code.
  static int32_t GetErrorCodeFromExceptionMsg(StringView aMessage);
  /// "<code> - <text>"; a code outside the table gets "Motivo desconhecido".
  static String ErrorCodeDescription(int32_t aErrorCode);
  /// The same over the PKCS#12 codes.
  static String PKCS12ErrorCodeDescription(int32_t aErrorCode);
};

} // namespace nvs
