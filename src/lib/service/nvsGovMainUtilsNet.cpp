// The utility engine's download, unzip and certificate installation: the first two answer with a Boolean
// over core's routines, the third adds a PFX's certificate to the user's store "MY".
#include "lib/service/nvsGovMainUtils.h"

#include "lib/core/detail/fileio.h"
#include "lib/core/nvsShellUtils.h"
#include "platform/crypto/CertStore.h"
#include "platform/crypto/Certificate.h"

namespace nvs {

namespace {

using platform::crypto::Certificate;
using platform::crypto::CertStore;
using platform::crypto::SecretBytes;

// Reads the PFX as a file stream would (a missing file fails with the run-time's open message) and opens it.
// A wrong password fails here, before anything reaches the store.
Certificate loadPfx(const String& aFilename, const String& aPassword) {
  return Certificate::fromPkcs12(detail::readWholeFile(aFilename), SecretBytes::fromText(aPassword));
}

} // namespace

bool TnvsGovMainUtils::DownloadFile(const String& aUrlResource, const String& aPathDestiny) {
  return DownloadUrlToFile(aUrlResource, aPathDestiny);
}

bool TnvsGovMainUtils::UnZipFile(const String& aArchiveName, const String& aPathDestiny) {
  return UnzipAll(aArchiveName, aPathDestiny);
}

void TnvsGovMainUtils::InstallCertificate(const String& aFilename, const String& aPassword) {
  CertStore store;
  try {
    const Certificate certificate = loadPfx(aFilename, aPassword);
    // The store keeps the key owner-only and unencrypted: what "exportable, not protected" comes to here.
    if (!store.indexOf(certificate))
      static_cast<void>(store.add(certificate));
  } catch (...) {
    throw EnvsException(u"Não foi possível instalar o certificado devido ao seguinte problema:" +
                        DescribeException(std::current_exception()).message);
  }
}

} // namespace nvs
