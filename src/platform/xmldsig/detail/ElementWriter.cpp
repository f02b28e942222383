// The rules are the saver's own, quirks included, because the signed document a host gets back has always
// been written by it: the empty-element form, "&#13;" for a carriage return in text, character references
// for non-ASCII attribute text in a document without a declared encoding, namespace URIs in whichever
// quote they do not contain, and CDATA sections split around "]]>". Where the saver writes a namespace URI
// exactly as the tree holds it, its '&' and '<' are escaped here, so the declaration reads back as the URI.
#include "platform/xmldsig/detail/ElementWriter.h"

#include "platform/xmldsig/detail/ChunkedOutput.h"

#include <libxml/parserInternals.h> // xmlStringTextNoenc
#include <libxml/tree.h>

#include <string>

namespace nvs::platform::xmldsig::detail {

namespace {

bool isXmlChar(unsigned aCode) {
  return aCode == 0x9 || aCode == 0xA || aCode == 0xD || (aCode >= 0x20 && aCode <= 0xD7FF) ||
         (aCode >= 0xE000 && aCode <= 0xFFFD) || (aCode >= 0x10000 && aCode <= 0x10FFFF);
}

void appendHexReference(std::string& aOut, unsigned aCode) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kDigits[aCode & 0xF];
    aCode >>= 4;
  } while (aCode != 0);
  aOut += "&#x";
  while (count > 0)
    aOut += digits[--count];
  aOut += ';';
}

constexpr EscapeTable kTextEscapes{{'<', "&lt;"}, {'>', "&gt;"}, {'&', "&amp;"}, {'\r', "&#13;"}};
constexpr EscapeTable kAttributeEscapes{{'\n', "&#10;"}, {'\r', "&#13;"}, {'\t', "&#9;"}, {'"', "&quot;"},
                                        {'<', "&lt;"},   {'>', "&gt;"},   {'&', "&amp;"}};
constexpr EscapeTable kNamespaceEscapes{{'<', "&lt;"}, {'&', "&amp;"}};
constexpr EscapeTable kQuotedNamespaceEscapes{{'"', "&quot;"}, {'<', "&lt;"}, {'&', "&amp;"}};

class Writer {
public:
  explicit Writer(const OutputSink& aSink) : output_(aSink), out_(output_.buffer()) {}

  /// Walks the subtree without recursion, as the saver does, so the depth of a document never meets the
  /// depth of the caller's stack.
  void subtree(const xmlNode* aRoot) {
    const xmlNode* node = aRoot;
    while (true) {
      if (node->type == XML_ELEMENT_NODE && startTag(node)) {
        node = node->children;
        continue;
      }
      if (node->type != XML_ELEMENT_NODE)
        leaf(node);
      output_.flushIfFull();
      while (node != aRoot && !node->next) {
        node = node->parent;
        endTag(node);
      }
      if (node == aRoot)
        break;
      node = node->next;
    }
    output_.flush();
  }

private:
  void leaf(const xmlNode* aNode) {
    switch (aNode->type) {
    case XML_TEXT_NODE:
      if (aNode->content)
        textContent(aNode);
      break;
    case XML_CDATA_SECTION_NODE:
      cdata(text(aNode->content));
      break;
    case XML_COMMENT_NODE:
      if (aNode->content) {
        out_ += "<!--";
        out_ += text(aNode->content);
        out_ += "-->";
      }
      break;
    case XML_PI_NODE:
      out_ += "<?";
      out_ += text(aNode->name);
      if (aNode->content) {
        out_ += ' ';
        out_ += text(aNode->content);
      }
      out_ += "?>";
      break;
    case XML_ENTITY_REF_NODE:
      out_ += '&';
      out_ += text(aNode->name);
      out_ += ';';
      break;
    default: // the saver writes nothing else found inside an element
      break;
    }
  }

  /// Writes the start tag, or the whole element when it is empty; true when its children come next.
  bool startTag(const xmlNode* aElement) {
    out_ += '<';
    qualifiedName(aElement->ns, aElement->name);
    for (const xmlNs* ns = aElement->nsDef; ns; ns = ns->next)
      namespaceDeclaration(ns);
    for (const xmlAttr* attribute = aElement->properties; attribute; attribute = attribute->next)
      this->attribute(attribute);
    if (!aElement->children) {
      out_ += "/>";
      return false;
    }
    out_ += '>';
    return true;
  }

  void endTag(const xmlNode* aElement) {
    out_ += "</";
    qualifiedName(aElement->ns, aElement->name);
    out_ += '>';
  }

  void qualifiedName(const xmlNs* aNs, const xmlChar* aName) {
    if (aNs && aNs->prefix) {
      out_ += text(aNs->prefix);
      out_ += ':';
    }
    out_ += text(aName);
  }

  void namespaceDeclaration(const xmlNs* aNs) {
    if (aNs->type != XML_LOCAL_NAMESPACE || !aNs->href || text(aNs->prefix) == "xml")
      return;
    out_ += " xmlns";
    if (aNs->prefix) {
      out_ += ':';
      out_ += text(aNs->prefix);
    }
    out_ += '=';
    const std::string_view href = text(aNs->href);
    const bool hasDouble = href.find('"') != std::string_view::npos;
    if (hasDouble && href.find('\'') == std::string_view::npos) {
      out_ += '\'';
      kNamespaceEscapes.append(out_, href);
      out_ += '\'';
      return;
    }
    out_ += '"';
    kQuotedNamespaceEscapes.append(out_, href);
    out_ += '"';
  }

  void attribute(const xmlAttr* aAttribute) {
    out_ += ' ';
    qualifiedName(aAttribute->ns, aAttribute->name);
    out_ += "=\"";
    const bool referenceNonAscii = !aAttribute->doc || !aAttribute->doc->encoding;
    for (const xmlNode* piece = aAttribute->children; piece; piece = piece->next) {
      if (piece->type == XML_TEXT_NODE)
        attributeText(piece->content, referenceNonAscii);
      else if (piece->type == XML_ENTITY_REF_NODE) {
        out_ += '&';
        out_ += text(piece->name);
        out_ += ';';
      }
    }
    out_ += '"';
  }

  void attributeText(const xmlChar* aText, bool aReferenceNonAscii) {
    if (!aText)
      return;
    const xmlChar* cur = aText;
    const xmlChar* run = cur;
    while (*cur) {
      if (const char* replacement = kAttributeEscapes.replacement(*cur)) {
        out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(cur - run));
        out_ += replacement;
        run = ++cur;
        continue;
      }
      if (*cur >= 0x80 && cur[1] != 0 && aReferenceNonAscii) {
        out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(cur - run));
        cur += nonAsciiReference(cur);
        run = cur;
        continue;
      }
      ++cur;
    }
    out_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(cur - run));
  }

  /// Writes the character starting at aText as a hexadecimal reference (a byte that starts none, as
  /// itself) and returns how many bytes it took.
  int nonAsciiReference(const xmlChar* aText) {
    unsigned code = 0;
    int length = 1;
    if (aText[0] < 0xC0) {
      appendHexReference(out_, aText[0]);
      return 1;
    }
    if (aText[0] < 0xE0) {
      code = ((aText[0] & 0x1Fu) << 6) | (aText[1] & 0x3Fu);
      length = 2;
    } else if (aText[0] < 0xF0 && aText[2] != 0) {
      code = ((aText[0] & 0x0Fu) << 12) | ((aText[1] & 0x3Fu) << 6) | (aText[2] & 0x3Fu);
      length = 3;
    } else if (aText[0] < 0xF8 && aText[2] != 0 && aText[3] != 0) {
      code = ((aText[0] & 0x07u) << 18) | ((aText[1] & 0x3Fu) << 12) | ((aText[2] & 0x3Fu) << 6) |
             (aText[3] & 0x3Fu);
      length = 4;
    }
    if (length == 1 || !isXmlChar(code)) {
      appendHexReference(out_, aText[0]);
      return 1;
    }
    appendHexReference(out_, code);
    return length;
  }

  void textContent(const xmlNode* aText) {
    const std::string_view content = text(aText->content);
    if (aText->name == xmlStringTextNoenc) {
      out_ += content;
      return;
    }
    kTextEscapes.append(out_, content);
  }

  void cdata(std::string_view aContent) {
    if (aContent.empty()) {
      out_ += "<![CDATA[]]>";
      return;
    }
    std::size_t start = 0;
    for (std::size_t end = aContent.find("]]>"); end != std::string_view::npos;
         end = aContent.find("]]>", end + 2)) {
      out_ += "<![CDATA[";
      out_.append(aContent.substr(start, end + 2 - start));
      out_ += "]]>";
      start = end + 2;
    }
    if (start != aContent.size()) {
      out_ += "<![CDATA[";
      out_.append(aContent.substr(start));
      out_ += "]]>";
    }
  }

  ChunkedOutput output_;
  std::string& out_;
};

} // namespace

void writeElement(const _xmlNode* aElement, const OutputSink& aSink) {
  Writer(aSink).subtree(aElement);
}

} // namespace nvs::platform::xmldsig::detail
