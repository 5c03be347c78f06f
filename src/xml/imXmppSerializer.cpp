#include "xml/imXmppSerializer.h"

#include <string_view>

#include "imIXmppSocket.h"
#include "nsComponentManager.h"
#include "nsIDOMDocument.h"

namespace {
constexpr char kCharset[] = "utf-8";
constexpr char16_t kDummyParentName[] = u"a";
constexpr char16_t kDummyChildName[] = u"b";
// The default namespace the stream header declares.
constexpr std::u16string_view kStreamDefaultNamespace = u"jabber:client";
constexpr std::u16string_view kXmlnsNamespace = u"http://www.w3.org/2000/xmlns/";
constexpr std::u16string_view kXmlns = u"xmlns";
// What the content serializer adds to an element in no namespace under a
// default namespace.
constexpr std::u16string_view kNoNamespaceDeclaration = u" xmlns=\"\"";

// Scratch strings of AppendNode, kept so that their buffers serve every
// element: one pair for the thread, not one for each connection.
thread_local nsString tNamespaceURI;
thread_local nsString tPrefix;

// Whether every code unit of `aText` is a character XML 1.0 allows: TAB,
// LF, CR, U+0020 to U+D7FF, U+E000 to U+FFFD and surrogate pairs. A server
// answers anything else with a stream error, so such text never leaves.
bool IsXmlText(std::u16string_view aText) {
  for (size_t i = 0; i < aText.size(); ++i) {
    const char16_t c = aText[i];
    if (c >= 0x20 && c < 0xD800) continue;
    if (c == u'\t' || c == u'\n' || c == u'\r') continue;
    if (c >= 0xE000 && c <= 0xFFFD) continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 &&
        aText[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

// The value of the element's own default-namespace declaration, if it has
// one.
bool DeclaredDefault(nsIDOMElement* aElement, nsString& aValue) {
  uint32_t count = 0;
  aElement->GetAttributeCount(&count);
  nsString namespaceURI;
  nsString name;
  for (uint32_t i = 0; i < count; ++i) {
    if (NS_FAILED(aElement->GetAttributeAt(i, namespaceURI, name, aValue))) continue;
    if (namespaceURI == kXmlnsNamespace && name == kXmlns) return true;
  }
  return false;
}

// Takes the content serializer's xmlns="" out of the start tag that begins
// at `aTagStart`: it comes after the attributes, before any declaration of
// an attribute's prefix.
void DropNoNamespaceDeclaration(nsAString& aOutput, size_t aTagStart) {
  const size_t at = aOutput.rfind(kNoNamespaceDeclaration);
  if (at != nsString::npos && at > aTagStart) aOutput.erase(at, kNoNamespaceDeclaration.size());
}
}  // namespace

nsresult imXmppSerializer::Setup() {
  nsresult rv = NS_OK;
  mSerializer = do_CreateInstance<nsIContentSerializer>(NS_CONTENTSERIALIZER_XML_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // No formatting options and no wrapping: the output carries no added
  // whitespace.
  return mSerializer->Init(0, 0, kCharset, PR_TRUE);
}

void imXmppSerializer::Teardown() { mSerializer = nullptr; }

nsresult imXmppSerializer::WriteElement(nsIDOMNode* aNode, uint16_t aKind,
                                        nsIOutputStream* aOutput) {
  if (!aNode) return NS_ERROR_INVALID_ARG;
  if (!mSerializer) return NS_ERROR_NOT_INITIALIZED;

  nsString text;
  if (aKind == ELEMENT_KIND_STREAM_START) {
    nsCOMPtr<nsIDOMElement> element = do_QueryInterface<nsIDOMElement>(aNode);
    if (!element) return NS_ERROR_INVALID_ARG;
    // An element with one child: as the "ending element" of a start tag it
    // makes the serializer leave the tag open. Made for each stream start,
    // a few times in a connection's life, rather than kept through it.
    nsCOMPtr<nsIDOMDocument> document;
    nsresult rv = aNode->GetOwnerDocument(getter_AddRefs(document));
    if (NS_SUCCEEDED(rv) && !document) rv = NS_ERROR_INVALID_ARG;
    nsCOMPtr<nsIDOMElement> parent;
    nsCOMPtr<nsIDOMElement> child;
    if (NS_SUCCEEDED(rv)) {
      rv = document->CreateElement(nsString(kDummyParentName), getter_AddRefs(parent));
    }
    if (NS_SUCCEEDED(rv)) {
      rv = document->CreateElement(nsString(kDummyChildName), getter_AddRefs(child));
    }
    if (NS_SUCCEEDED(rv)) rv = parent->AppendChild(child, nullptr);
    if (NS_SUCCEEDED(rv)) rv = mSerializer->AppendElementStart(element, parent, text);
    if (NS_FAILED(rv)) return rv;
  } else if (aKind == ELEMENT_KIND_STREAM_END) {
    AppendEndTag(aNode, text);
  } else {
    nsresult rv = AppendNode(aNode, true, text);
    if (NS_FAILED(rv)) return rv;
  }
  if (!IsXmlText(text)) return NS_ERROR_ILLEGAL_VALUE;

  const nsCString bytes = NS_ConvertUTF16toUTF8(text);
  return WriteBytes(aOutput, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

nsresult imXmppSerializer::AppendNode(nsIDOMNode* aNode, bool aStreamDefault, nsAString& aOutput) {
  uint16_t type = 0;
  aNode->GetNodeType(&type);
  if (type == nsIDOMNode::TEXT_NODE) {
    nsCOMPtr<nsIDOMText> textNode = do_QueryInterface<nsIDOMText>(aNode);
    if (textNode) mSerializer->AppendText(textNode, 0, -1, aOutput);
    return NS_OK;
  }
  if (type != nsIDOMNode::ELEMENT_NODE) return NS_ERROR_FAILURE;

  nsCOMPtr<nsIDOMElement> element = do_QueryInterface<nsIDOMElement>(aNode);
  if (!element) return NS_ERROR_FAILURE;
  element->GetNamespaceURI(tNamespaceURI);
  element->GetPrefix(tPrefix);
  // Whether the stream's default namespace is still the one in scope for
  // the children, and whether this element takes it as its own.
  bool childrenStreamDefault = aStreamDefault;
  bool takesStreamDefault = false;
  nsString declared;
  if (tPrefix.empty() && tNamespaceURI.empty()) {
    takesStreamDefault = aStreamDefault && !DeclaredDefault(element, declared);
    childrenStreamDefault = takesStreamDefault;
  } else if (tPrefix.empty()) {
    childrenStreamDefault = tNamespaceURI == kStreamDefaultNamespace;
  } else if (DeclaredDefault(element, declared)) {
    childrenStreamDefault = declared == kStreamDefaultNamespace;
  }

  PRBool hasChildren = PR_FALSE;
  element->HasChildNodes(&hasChildren);
  const size_t tagStart = aOutput.size();
  mSerializer->AppendElementStart(element, element, aOutput);
  if (takesStreamDefault) DropNoNamespaceDeclaration(aOutput, tagStart);
  if (!hasChildren) return NS_OK;

  nsCOMPtr<nsIDOMNodeList> children;
  nsresult rv = element->GetChildNodes(getter_AddRefs(children));
  if (!children) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  uint32_t length = 0;
  children->GetLength(&length);
  for (uint32_t i = 0; i < length; ++i) {
    nsCOMPtr<nsIDOMNode> child;
    rv = children->Item(i, getter_AddRefs(child));
    if (NS_FAILED(rv)) return rv;
    if (!child) return NS_ERROR_FAILURE;
    rv = AppendNode(child, childrenStreamDefault, aOutput);
    if (NS_FAILED(rv)) return rv;
  }
  AppendEndTag(element, aOutput);
  return NS_OK;
}

void imXmppSerializer::AppendEndTag(nsIDOMNode* aNode, nsAString& aOutput) {
  nsString prefix;
  nsString localName;
  aNode->GetPrefix(prefix);
  aNode->GetLocalName(localName);
  aOutput += u"</";
  if (!prefix.empty()) {
    aOutput += prefix;
    aOutput += u':';
  }
  aOutput += localName;
  aOutput += u'>';
}

nsresult imXmppSerializer::WriteBytes(nsIOutputStream* aOutput, const char* aBytes,
                                      uint32_t aLength) {
  if (!aOutput) return NS_ERROR_NOT_INITIALIZED;
  do {
    uint32_t written = 0;
    nsresult rv = aOutput->Write(aBytes, aLength, &written);
    if (NS_FAILED(rv)) return rv;
    // A blocking stream takes at least one byte in every successful Write;
    // one that does not would keep this loop going for ever.
    if (written > aLength || (written == 0 && aLength > 0)) return NS_ERROR_UNEXPECTED;
    aBytes += written;
    aLength -= written;
  } while (aLength > 0);
  return NS_OK;
}
