#include "xml/imXmppSerializer.h"

#include "imIXmppSocket.h"
#include "nsComponentManager.h"
#include "nsIDOMDocument.h"

namespace {
constexpr char kCharset[] = "utf-8";
constexpr char16_t kDummyParentName[] = u"a";
constexpr char16_t kDummyChildName[] = u"b";
}  // namespace

nsresult imXmppSerializer::Setup() {
  nsresult rv = NS_OK;
  mSerializer = do_CreateInstance<nsIContentSerializer>(NS_CONTENTSERIALIZER_XML_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // No formatting options and no wrapping: the output carries no added
  // whitespace.
  return mSerializer->Init(0, 0, kCharset, PR_TRUE);
}

void imXmppSerializer::Teardown() {
  mDummyParent = nullptr;
  mSerializer = nullptr;
}

nsresult imXmppSerializer::WriteElement(nsIDOMNode* aNode, uint16_t aKind,
                                        nsIOutputStream* aOutput) {
  if (!aNode) return NS_ERROR_INVALID_ARG;
  if (!mSerializer) return NS_ERROR_NOT_INITIALIZED;

  nsString text;
  if (aKind == ELEMENT_KIND_STREAM_START) {
    nsCOMPtr<nsIDOMElement> element = do_QueryInterface<nsIDOMElement>(aNode);
    if (!element) return NS_ERROR_INVALID_ARG;
    if (!mDummyParent) {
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
      if (NS_FAILED(rv)) return rv;
      mDummyParent = parent;
    }
    // The dummy parent always has a child, so the tag is left open.
    nsresult rv = mSerializer->AppendElementStart(element, mDummyParent, text);
    if (NS_FAILED(rv)) return rv;
  } else if (aKind == ELEMENT_KIND_STREAM_END) {
    AppendEndTag(aNode, text);
  } else {
    nsresult rv = AppendNode(aNode, text);
    if (NS_FAILED(rv)) return rv;
  }

  const nsCString bytes = NS_ConvertUTF16toUTF8(text);
  return WriteBytes(aOutput, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

nsresult imXmppSerializer::AppendNode(nsIDOMNode* aNode, nsAString& aOutput) {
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
  PRBool hasChildren = PR_FALSE;
  element->HasChildNodes(&hasChildren);
  mSerializer->AppendElementStart(element, element, aOutput);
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
    rv = AppendNode(child, aOutput);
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
