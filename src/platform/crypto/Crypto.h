// Start-up and shut-down of the crypto layer: the OpenSSL providers the whole process uses.
// "legacy" is needed because PFX files exported by Windows use RC2-40 or 3DES.
#pragma once

namespace nvs::platform::crypto {

/// Loads the "default" and "legacy" providers once (loading one explicitly switches off the implicit default,
/// so both are named). Safe to call again; the start-up sequence calls it, and so do tests and the PFX reader.
/// Fails with CryptoError when a provider cannot be loaded.
void initializeCrypto();
/// Unloads what initializeCrypto loaded; for the library's unload.
void finalizeCrypto();

} // namespace nvs::platform::crypto
