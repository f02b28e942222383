// Start-up and unload of the signing area: the OpenSSL providers and the one trust provider that every
// TLS client verifies servers with.
#pragma once

namespace nvs {

/// Loads the OpenSSL providers (the legacy one reads PFX files exported by Windows) and hands the trust
/// provider (OpenSSL's default verify paths plus the store's ROOT anchors) to the HTTP request layer; lists
/// smart-card (PKCS#11 token) certificates in "MY" and installs the smart-card PIN routine.
void InitializeSigning();
/// Detaches the trust provider, the token certificates and the PIN routine, and unloads the providers.
void FinalizeSigning();

} // namespace nvs
