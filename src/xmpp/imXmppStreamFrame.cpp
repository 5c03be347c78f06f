// The client's side of the stream frame: the header (the XML declaration on
// the first stream of a connection, then the open start tag of the stream
// root) and the root's end tag.
#include <cstring>

#include "xmpp/imXmppSocket.h"

namespace {
constexpr char16_t kStreamsNamespace[] = u"http://etherx.jabber.org/streams";
constexpr char16_t kStreamName[] = u"stream:stream";
constexpr char16_t kXmlnsNamespace[] = u"http://www.w3.org/2000/xmlns/";
constexpr char16_t kXmlnsStream[] = u"xmlns:stream";
constexpr char16_t kXmlns[] = u"xmlns";
constexpr char16_t kClientNamespace[] = u"jabber:client";
constexpr char16_t kTo[] = u"to";
constexpr char16_t kVersion[] = u"version";
constexpr char16_t kVersion10[] = u"1.0";
constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";

nsresult CreateStreamRoot(nsIDOMDocument* aDocument, nsCOMPtr<nsIDOMElement>& aRoot) {
  nsresult rv = aDocument->CreateElementNS(nsString(kStreamsNamespace), nsString(kStreamName),
                                           getter_AddRefs(aRoot));
  if (NS_FAILED(rv)) return rv;
  return aRoot->SetAttributeNS(nsString(kXmlnsNamespace), nsString(kXmlnsStream),
                               nsString(kStreamsNamespace));
}
}  // namespace

nsresult imXmppSocket::OpenStream(bool aWithDeclaration) {
  nsCOMPtr<nsIDOMElement> root;
  nsresult rv = CreateStreamRoot(mStreamSink.Document(), root);
  if (NS_FAILED(rv)) return rv;
  rv =
      root->SetAttributeNS(nsString(kXmlnsNamespace), nsString(kXmlns), nsString(kClientNamespace));
  if (NS_FAILED(rv)) return rv;

  // Whatever the listener leaves in the domain is used, an empty one too.
  nsCString domain;
  mListener->GetDomain(domain);
  rv = root->SetAttribute(nsString(kTo), NS_ConvertUTF8toUTF16(domain));
  if (NS_FAILED(rv)) return rv;
  // A failed question counts as "no": the answer is not relied on then.
  PRBool useXmpp10 = PR_FALSE;
  if (NS_SUCCEEDED(mListener->GetUseXmpp10(&useXmpp10)) && useXmpp10) {
    rv = root->SetAttribute(nsString(kVersion), nsString(kVersion10));
    if (NS_FAILED(rv)) return rv;
  }

  if (aWithDeclaration) {
    rv = WriteBytes(kDeclaration, std::strlen(kDeclaration));
    if (NS_FAILED(rv)) return rv;
  }
  return SendElement(root, ELEMENT_KIND_STREAM_START);
}

nsresult imXmppSocket::CloseStream() {
  nsCOMPtr<nsIDOMElement> root;
  nsresult rv = CreateStreamRoot(mStreamSink.Document(), root);
  if (NS_FAILED(rv)) return rv;
  return SendElement(root, ELEMENT_KIND_STREAM_END);
}
