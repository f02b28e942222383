// libxml2 writes a namespace declaration's URI exactly as the tree holds it, where Canonical XML escapes it
// as any attribute value ('&' as "&amp;"). A document whose URIs hold such a character is canonicalised
// from a copy whose URIs hold the escaped text, which libxml2 then writes as it should be. Only '&' can
// occur in a URI libxml2 accepts, and its escape sorts as the '&' itself does, so the copy's declarations
// and attributes come out in the original's order.
#include "platform/xmldsig/detail/Libxml2C14N.h"

#include "base/nvsExceptions.h"
#include "platform/xmldsig/detail/ChunkedOutput.h"
#include "platform/xmldsig/detail/handles.h"

#include <libxml/c14n.h>
#include <libxml/tree.h>

#include <new>
#include <string>
#include <vector>

namespace nvs::platform::xmldsig::detail {

namespace {

bool needsEscape(const xmlChar* aUri) {
  for (const xmlChar* c = aUri; c && *c; ++c)
    if (kCanonicalAttributeEscapes.replacement(*c))
      return true;
  return false;
}

bool hasUriToEscape(const xmlNode* aParent) {
  for (const xmlNode* child = aParent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) {
      for (const xmlNs* ns = child->nsDef; ns; ns = ns->next)
        if (needsEscape(ns->href))
          return true;
      if (hasUriToEscape(child))
        return true;
    }
  return false;
}

void escapeUris(xmlNode* aParent) {
  for (xmlNode* child = aParent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) {
      for (xmlNs* ns = child->nsDef; ns; ns = ns->next)
        if (needsEscape(ns->href)) {
          std::string escaped;
          kCanonicalAttributeEscapes.append(escaped, text(ns->href));
          xmlChar* copy = xmlStrdup(reinterpret_cast<const xmlChar*>(escaped.c_str()));
          if (!copy)
            throw std::bad_alloc();
          xmlFree(const_cast<xmlChar*>(ns->href));
          ns->href = copy;
        }
      escapeUris(child);
    }
}

/// The node of aCopy (a copy of aNode's document) that stands where aNode stands.
xmlNode* counterpart(const xmlNode* aNode, xmlDoc* aCopy) {
  std::vector<std::size_t> path; // child positions from the node up to the document
  for (const xmlNode* node = aNode; node->parent; node = node->parent) {
    std::size_t position = 0;
    for (const xmlNode* sibling = node->parent->children; sibling != node; sibling = sibling->next)
      ++position;
    path.push_back(position);
  }
  xmlNode* node = reinterpret_cast<xmlNode*>(aCopy);
  for (auto position = path.rbegin(); position != path.rend() && node; ++position) {
    node = node->children;
    for (std::size_t i = 0; i < *position && node; ++i)
      node = node->next;
  }
  return node;
}

bool isInside(const xmlNode* aNode, const xmlNode* aRoot) {
  for (const xmlNode* node = aNode; node; node = node->parent)
    if (node == aRoot)
      return true;
  return false;
}

// libxml2 asks about every node of the document; namespace nodes come with the element that holds them.
int visibleInSubtree(void* aRoot, xmlNodePtr aNode, xmlNodePtr aParent) {
  const auto* root = static_cast<const xmlNode*>(aRoot);
  if (!aNode)
    return 0;
  if (aNode->type == XML_NAMESPACE_DECL)
    return isInside(aParent, root) ? 1 : 0;
  if (aNode->type == XML_ATTRIBUTE_NODE)
    return isInside(aNode->parent, root) ? 1 : 0;
  return isInside(aNode, root) ? 1 : 0;
}

// libxml2's output callback: hands each piece written to the sink; a failure stops the writer.
int writeToSink(void* aSink, const char* aBuffer, int aLength) {
  try {
    (*static_cast<const OutputSink*>(aSink))(BytesView(aBuffer, static_cast<std::size_t>(aLength)));
    return aLength;
  } catch (...) { // a C callback: report the failure rather than unwind through libxml2
    return -1;
  }
}

void execute(const xmlNode* aApex, Canonicalization aMethod, const OutputSink& aSink) {
  OutputBufferPtr buffer(xmlOutputBufferCreateIO(writeToSink, nullptr, const_cast<OutputSink*>(&aSink),
                                                 /*encoder=*/nullptr));
  if (!buffer)
    throw std::bad_alloc();
  const int mode = aMethod == Canonicalization::Exclusive ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;
  // The callback only reads the tree; libxml2 takes the root as a non-const user pointer.
  const int written = xmlC14NExecute(aApex->doc, visibleInSubtree, const_cast<xmlNode*>(aApex), mode,
                                     /*inclusive_ns_prefixes=*/nullptr, /*with_comments=*/0, buffer.get());
  if (written < 0 || xmlOutputBufferFlush(buffer.get()) < 0)
    throw Exception(String(u"Falha na canonicalização do XML"));
}

} // namespace

void canonicalizeWithLibxml2(const _xmlNode* aApex, Canonicalization aMethod, const OutputSink& aSink) {
  if (!hasUriToEscape(reinterpret_cast<const xmlNode*>(aApex->doc))) {
    execute(aApex, aMethod, aSink);
    return;
  }
  DocPtr copy(xmlCopyDoc(aApex->doc, /*recursive=*/1));
  if (!copy)
    throw std::bad_alloc();
  escapeUris(reinterpret_cast<xmlNode*>(copy.get()));
  const xmlNode* apex = counterpart(aApex, copy.get());
  if (!apex)
    throw Exception(String(u"Falha na canonicalização do XML"));
  execute(apex, aMethod, aSink);
}

} // namespace nvs::platform::xmldsig::detail
