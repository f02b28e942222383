// Enveloped signatures of the NF-e 4.00 sample (about 9 KB once its old signature is taken out) with a
// loaded 2048-bit certificate, next to the physical floor: one bare RSA-2048 PKCS#1 v1.5 signature with the
// same key. Documents per second over RSA signatures per second is the figure to watch.
#include "lib/core/nvsFiles.h"
#include "lib/signing/nvsXMLSigner.h"
#include "platform/crypto/Crypto.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

namespace {

const std::string kDataDir = NVS_TESTDATA_DIR;
const std::string kPfx = kDataDir + "/nfe-signing-kat/key.pfx";
const std::string kSample = kDataDir + "/nfe-samples/sped-nfe__nfe_layout4.xml";

/// The sample without its signature, as text.
nvs::String unsignedSample() {
  nvs::String xml = nvs::LoadTextFile(nvs::Utf8ToString(kSample), /*aRemoveBom=*/true);
  const std::size_t open = xml.find(u"<Signature");
  const std::size_t close = xml.find(u"</Signature>");
  if (open == nvs::String::npos || close == nvs::String::npos)
    throw std::runtime_error("sample has no signature to take out");
  xml.erase(open, close + 12 - open);
  return xml;
}

nvs::TnvsXMLSigner& loadedSigner() {
  static nvs::TnvsXMLSigner* signer = [] {
    nvs::platform::crypto::initializeCrypto();
    auto* made = new nvs::TnvsXMLSigner();
    made->SetCertificateFilePath(nvs::Utf8ToString(kPfx));
    made->SetCertificateFilePassword(u"minhasenha");
    made->SetAllowedTransformations({nvs::TnvsXMLDsigTransformations::xtEnvelopedSignature,
                                     nvs::TnvsXMLDsigTransformations::xtC14N});
    made->CertificateBase64(); // loads the certificate once, as a host's first signature would
    return made;
  }();
  return *signer;
}

void BM_SignNFe(benchmark::State& aState) {
  nvs::TnvsXMLSigner& signer = loadedSigner();
  const nvs::String xml = unsignedSample();
  const nvs::String path = u"//*[local-name()=\"infNFe\"]";
  const nvs::String id = u"NFe43180906929383000163550010000000261000010301";
  for (auto _ : aState) {
    nvs::String signedXml = signer.SignXML(xml, path, id, u"");
    benchmark::DoNotOptimize(signedXml);
  }
  aState.SetItemsProcessed(aState.iterations());
  aState.SetLabel("documents");
}

void BM_BareRsa2048Sign(benchmark::State& aState) {
  const nvs::platform::crypto::Certificate& certificate = loadedSigner().HeldCertificate();
  const nvs::Bytes data(677, 'x'); // the size of a canonical SignedInfo
  for (auto _ : aState) {
    nvs::Bytes signature = certificate.sign(nvs::platform::crypto::DigestKind::Sha1, data);
    benchmark::DoNotOptimize(signature);
  }
  aState.SetItemsProcessed(aState.iterations());
  aState.SetLabel("RSA signatures");
}

BENCHMARK(BM_SignNFe)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRsa2048Sign)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
