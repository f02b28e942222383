// The independent verifier of XML signatures in tests: the xmlsec1 command line, run on a temporary copy
// of the signed text, with the key or trust anchors and ID attributes the signature needs.
#pragma once

#include <string>
#include <vector>

namespace nvs::test {

struct XmlSecOutcome {
  bool verified = false; ///< xmlsec1 exited 0 and reported the signature OK
  std::string output;    ///< what it printed (for failure messages)
};

/// Runs `xmlsec1 --verify <aArguments...> <file>` over aSignedXml (UTF-8). aArguments are passed as separate
/// words, for example {"--pubkey-cert-pem", "/tmp/x/cert.pem", "--id-attr:Id", "infNFe"}.
XmlSecOutcome XmlSecVerify(const std::string& aSignedXml, const std::vector<std::string>& aArguments);

} // namespace nvs::test
