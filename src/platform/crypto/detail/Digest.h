// The OpenSSL digest behind each DigestKind.
// Shared by hashing, RSA signatures and the store's file names.
#pragma once

#include "platform/crypto/Hash.h"

#include <openssl/evp.h>

namespace nvs::platform::crypto::detail {

/// The digest implementation (a static object of OpenSSL's; never freed).
const EVP_MD* evpDigest(DigestKind aKind);

} // namespace nvs::platform::crypto::detail
