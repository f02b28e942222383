// The small enumerations and callback types that several subsystems share.
#pragma once

#include "base/nvsText.h"

#include <cstdint>
#include <functional>

namespace nvs {

/// Kind of certificate source; its ordinal is also the certificate holder's store number.
enum class TCertificadoKind : int32_t { ckMemory = 0, ckLocalMachine = 1, ckFile = 2, ckActiveDiretory = 3, ckSmartCard = 4 };

enum class TnvsSignatureMethod : int32_t { smRSA_SHA1 = 0, smRSA_SHA256 = 1 };

enum class TnvsDigestMethod : int32_t { dmSHA1 = 0, dmSHA256 = 1 };

/// One log line.
using TnvsLogFunction = std::function<void(const String& aLogMessage)>;
/// A log line with its level.
using TnvsOnLogEvent = std::function<void(const String& aMessage, int32_t aLogLevel)>;
/// Certificate callback of the SOAP transport: the request being prepared and the caller's data.
using TOnGetValidCertificate = std::function<void(void* HTTPReqResp, void* Data)>;

} // namespace nvs
