// SASL: choosing the mechanism, the auth element, the answers to the
// server's challenges, and the stream restart on success.
#include <memory>

#include "imIXmppSocketDetailObserver.h"
#include "negotiation/imXmppBase64.h"
#include "negotiation/imXmppRequestElements.h"
#include "sasl/imSaslChoice.h"
#include "xmpp/imXmppSocket.h"

namespace {
constexpr char16_t kSaslNamespace[] = u"urn:ietf:params:xml:ns:xmpp-sasl";
constexpr char16_t kAuth[] = u"auth";
constexpr char16_t kResponse[] = u"response";
constexpr char16_t kMechanism[] = u"mechanism";
constexpr char16_t kChallenge[] = u"challenge";
constexpr char16_t kSuccess[] = u"success";
constexpr char16_t kFailure[] = u"failure";

// Tells an observer that wants them the mechanism's words for `aFailure`.
nsresult Explain(imIXmppSocketObserver* aObserver, const imSaslMechanism& aMechanism,
                 nsresult aFailure) {
  nsCOMPtr<imIXmppSocketDetailObserver> detail =
      do_QueryInterface<imIXmppSocketDetailObserver>(aObserver);
  if (detail && !aMechanism.FailureDetail().empty()) {
    detail->OnErrorDetail(aFailure, aMechanism.FailureDetail());
  }
  return aFailure;
}

// Appends the Base64 form of `aBytes` as text; nothing at all when empty.
nsresult AppendPayload(nsIDOMDocument* aDocument, nsIDOMElement* aElement,
                       const nsACString& aBytes) {
  if (aBytes.empty()) return NS_OK;
  nsCString text;
  if (!negotiation::EncodeBase64(aBytes, text)) return IM_ERROR_BAD_DATA;
  return negotiation::AppendText(aDocument, aElement, NS_ConvertUTF8toUTF16(text));
}

// The character data of the first child node, Base64-decoded.
nsresult ReadPayload(nsIDOMNode* aElement, nsCString& aBytes) {
  nsCOMPtr<nsIDOMNode> child;
  aElement->GetFirstChild(getter_AddRefs(child));
  nsString text;
  if (child) child->GetNodeValue(text);
  if (!negotiation::DecodeBase64(NS_ConvertUTF16toUTF8(text), aBytes)) return IM_ERROR_BAD_DATA;
  return NS_OK;
}
}  // namespace

nsresult imXmppSocket::StartSaslExchange(nsIDOMElement* aMechanisms) {
  PRBool useAnonymous = PR_FALSE;
  nsresult rv = listener->GetUseAnonymous(&useAnonymous);
  if (NS_FAILED(rv)) return rv;
  imSaslChoice choice;
  rv = choice.Read(
      aMechanisms, useAnonymous,
      nsCOMPtr<imIXmppSocketOptions>(do_QueryInterface<imIXmppSocketOptions>(listener)), transport);
  if (NS_FAILED(rv)) return rv;

  nsString username;
  nsString password;
  rv = listener->GetUsername(username);
  if (NS_SUCCEEDED(rv)) rv = listener->GetPassword(password);
  if (NS_FAILED(rv)) return rv;
  delete mechanism;
  mechanism = nullptr;
  nsCString domain;
  rv = listener->GetDomain(domain);
  if (NS_FAILED(rv)) return rv;
  nsString name;
  rv = choice.Create(domain, username, password, mechanism, name);
  if (NS_FAILED(rv)) return rv;

  nsIDOMDocument* document = streamSink.Document();
  nsCOMPtr<nsIDOMElement> auth;
  rv = negotiation::CreateDeclaredElement(document, kSaslNamespace, kAuth, auth);
  if (NS_SUCCEEDED(rv)) rv = auth->SetAttribute(nsString(kMechanism), name);
  if (NS_FAILED(rv)) return rv;
  nsCString initial;
  rv = mechanism->GetInitialResponse(initial);
  if (NS_FAILED(rv)) return Explain(observer, *mechanism, rv);
  rv = AppendPayload(document, auth, initial);
  if (NS_FAILED(rv)) return rv;
  if (observer) observer->OnStateChange(imIXmppSocketObserver::STATUS_AUTHENTICATING);
  return SendElement(auth, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppSocket::HandleSaslReply(nsIDOMElement* aReply) {
  if (!mechanism) return IM_ERROR_AUTH_FAILED;
  nsString localName;
  aReply->GetLocalName(localName);

  if (localName == kFailure) {
    delete mechanism;
    mechanism = nullptr;
    return IM_ERROR_AUTH_FAILED;
  }

  if (localName == kChallenge) {
    nsCOMPtr<nsIDOMNode> child;
    aReply->GetFirstChild(getter_AddRefs(child));
    if (!child) {
      delete mechanism;
      mechanism = nullptr;
      return IM_ERROR_AUTH_FAILED;
    }
    nsString text;
    child->GetNodeValue(text);
    if (text.empty()) return IM_ERROR_AUTH_FAILED;
    nsCString decoded;
    nsresult rv = ReadPayload(aReply, decoded);
    if (NS_FAILED(rv)) return rv;
    // The challenge ends at the first zero byte.
    decoded.resize(std::min(decoded.size(), decoded.find('\0')));
    nsCString answer;
    rv = mechanism->RespondToChallenge(decoded, answer);
    if (NS_FAILED(rv)) return Explain(observer, *mechanism, rv);
    nsIDOMDocument* document = streamSink.Document();
    nsCOMPtr<nsIDOMElement> response;
    rv = negotiation::CreateDeclaredElement(document, kSaslNamespace, kResponse, response);
    if (NS_SUCCEEDED(rv)) rv = AppendPayload(document, response, answer);
    if (NS_FAILED(rv)) return rv;
    return SendElement(response, ELEMENT_KIND_TOP_LEVEL);
  }

  if (localName == kSuccess) {
    // A mechanism that authenticates the server too gets to check the
    // server's proof, which may come with the success; data that cannot be
    // decoded proves nothing.
    nsCString additionalData;
    if (NS_FAILED(ReadPayload(aReply, additionalData))) additionalData.clear();
    nsresult rv = mechanism->VerifySuccess(additionalData);
    if (NS_FAILED(rv)) return Explain(observer, *mechanism, rv);
    authenticated = true;
    rv = CreateParser();
    if (NS_FAILED(rv)) return rv;
    return OpenStream(false);
  }

  return IM_ERROR_AUTH_FAILED;
}
