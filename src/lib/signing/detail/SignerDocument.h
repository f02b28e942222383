// The document the XML signer works on: parsed with every whitespace node kept (a signature covers the text
// as written), with the element look-ups the signer makes, evaluated from the document element.
#pragma once

#include "base/nvsText.h"

#include <memory>
#include <string>
#include <string_view>

struct _xmlNode;

namespace nvs::detail {

class SignerDocument {
public:
  /// Parses UTF-8 text (the declared encoding ignored, nothing loaded from outside, no DTD). Throws
  /// Exception with the parser's reason.
  explicit SignerDocument(std::string_view aUtf8);
  ~SignerDocument();
  SignerDocument(const SignerDocument&) = delete;
  SignerDocument& operator=(const SignerDocument&) = delete;

  _xmlNode* documentElement() const;
  /// The first element, in document order, of the nodes aXPath selects from the document element; null when
  /// there is none. "//*[local-name()="n"]" and "/*[local-name()="a"]/*[local-name()="b"]..." are answered
  /// by a walk that stops at the first match. Throws Exception for an expression libxml2 refuses.
  _xmlNode* selectElement(const std::string& aXPath) const;
  /// The element's parent; the document element when the parent is the document itself.
  _xmlNode* parentElementOf(_xmlNode* aNode) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace nvs::detail
