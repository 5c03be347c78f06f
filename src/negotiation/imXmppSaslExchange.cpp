// SASL: choosing the mechanism, the auth element, the answers to the
// server's challenges, and the stream restart on success.
#include <algorithm>
#include <memory>

#include "imIXmppSocketDetailObserver.h"
#include "negotiation/imXmppNegotiation.h"
#include "negotiation/imXmppRequestElements.h"
#include "negotiation/imXmppServerRefusal.h"
#include "sasl/imSaslBase64.h"
#include "sasl/imSaslChoice.h"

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
  if (!imSaslEncodeBase64(aBytes, text)) return IM_ERROR_BAD_DATA;
  return negotiation::AppendText(aDocument, aElement, NS_ConvertUTF8toUTF16(text));
}

// The character data of the first child node, Base64-decoded.
nsresult ReadPayload(nsIDOMNode* aElement, nsCString& aBytes) {
  nsCOMPtr<nsIDOMNode> child;
  aElement->GetFirstChild(getter_AddRefs(child));
  nsString text;
  if (child) child->GetNodeValue(text);
  if (!imSaslDecodeBase64(NS_ConvertUTF16toUTF8(text), aBytes)) return IM_ERROR_BAD_DATA;
  return NS_OK;
}
}  // namespace

nsresult imXmppNegotiation::StartSaslExchange(nsIDOMElement* aMechanisms) {
  PRBool useAnonymous = PR_FALSE;
  nsresult rv = mListener->GetUseAnonymous(&useAnonymous);
  if (NS_FAILED(rv)) return rv;
  imSaslChoice choice;
  rv = choice.Read(
      aMechanisms, useAnonymous,
      nsCOMPtr<imIXmppSocketOptions>(do_QueryInterface<imIXmppSocketOptions>(mListener)),
      mHost.Transport());
  if (NS_FAILED(rv)) return rv;
  if (choice.Chosen() == imSaslChoice::Kind::kPlain) {
    rv = CheckCleartextPassword();
    if (NS_FAILED(rv)) return rv;
  }

  nsString username;
  nsString password;
  rv = mListener->GetUsername(username);
  if (NS_SUCCEEDED(rv)) rv = mListener->GetPassword(password);
  if (NS_FAILED(rv)) return rv;
  nsCString domain;
  rv = mListener->GetDomain(domain);
  if (NS_FAILED(rv)) return rv;
  imSaslMechanism* created = nullptr;
  nsString name;
  rv = choice.Create(domain, username, password, created, name);
  if (NS_FAILED(rv)) return rv;
  std::unique_ptr<imSaslMechanism> mechanism(created);

  nsCOMPtr<nsIDOMElement> auth;
  rv = negotiation::CreateDeclaredElement(mDocument, kSaslNamespace, kAuth, auth);
  if (NS_SUCCEEDED(rv)) rv = auth->SetAttribute(nsString(kMechanism), name);
  if (NS_FAILED(rv)) return rv;
  nsCString initial;
  rv = mechanism->GetInitialResponse(initial);
  if (NS_FAILED(rv)) return Explain(mObserver, *mechanism, rv);
  rv = AppendPayload(mDocument, auth, initial);
  if (NS_FAILED(rv)) return rv;
  if (mObserver) mObserver->OnStateChange(imIXmppSocketObserver::STATUS_AUTHENTICATING);
  Enter(State::kSaslInProgress, std::move(mechanism));
  return mHost.SendElement(auth, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppNegotiation::HandleSaslReply(nsIDOMElement* aReply) {
  nsString localName;
  aReply->GetLocalName(localName);

  if (localName == kChallenge) {
    // A challenge without text challenges nothing.
    nsCOMPtr<nsIDOMNode> child;
    aReply->GetFirstChild(getter_AddRefs(child));
    nsString text;
    if (child) child->GetNodeValue(text);
    if (text.empty()) return IM_ERROR_AUTH_FAILED;
    nsCString decoded;
    nsresult rv = ReadPayload(aReply, decoded);
    if (NS_FAILED(rv)) return rv;
    // The challenge ends at the first zero byte.
    decoded.resize(std::min(decoded.size(), decoded.find('\0')));
    nsCString answer;
    rv = mMechanism->RespondToChallenge(decoded, answer);
    if (NS_FAILED(rv)) return Explain(mObserver, *mMechanism, rv);
    nsCOMPtr<nsIDOMElement> response;
    rv = negotiation::CreateDeclaredElement(mDocument, kSaslNamespace, kResponse, response);
    if (NS_SUCCEEDED(rv)) rv = AppendPayload(mDocument, response, answer);
    if (NS_FAILED(rv)) return rv;
    return mHost.SendElement(response, ELEMENT_KIND_TOP_LEVEL);
  }

  if (localName == kSuccess) {
    // A mechanism that authenticates the server too gets to check the
    // server's proof, which may come with the success; data that cannot be
    // decoded proves nothing.
    nsCString additionalData;
    if (NS_FAILED(ReadPayload(aReply, additionalData))) additionalData.clear();
    nsresult rv = mMechanism->VerifySuccess(additionalData);
    if (NS_FAILED(rv)) return Explain(mObserver, *mMechanism, rv);
    mAuthenticated = true;
    Enter(State::kAwaitingStreamStart);
    return mHost.RestartStream();
  }

  // The server's "failure", or an element no exchange knows.
  if (localName == kFailure) {
    return negotiation::TellRefusal(mObserver, IM_ERROR_AUTH_FAILED, aReply, kSaslNamespace);
  }
  return IM_ERROR_AUTH_FAILED;
}
