// The jabber:iq:auth road, for servers without XMPP 1.0 or SASL: a query
// for the accepted credentials, then the credentials (a SHA-1 digest or the
// password) with the resource.
#include <nspr/prprf.h>

#include "imIXmppSocketOptions.h"
#include "negotiation/imXmppNegotiation.h"
#include "negotiation/imXmppRequestElements.h"
#include "negotiation/imXmppServerRefusal.h"
#include "sasl/imSaslChoice.h"

namespace {
constexpr char16_t kClientNamespace[] = u"jabber:client";
constexpr char16_t kAuthNamespace[] = u"jabber:iq:auth";
constexpr char16_t kIq[] = u"iq";
constexpr char16_t kQuery[] = u"query";
constexpr char16_t kUsername[] = u"username";
constexpr char16_t kDigest[] = u"digest";
constexpr char16_t kPassword[] = u"password";
constexpr char16_t kResource[] = u"resource";
constexpr char16_t kId[] = u"id";
constexpr char16_t kAuthId[] = u"auth_1";
constexpr char16_t kType[] = u"type";
constexpr char16_t kTypeGet[] = u"get";
constexpr char16_t kTypeSet[] = u"set";
constexpr char16_t kTypeError[] = u"error";

// iq/query with the user name: the start of both requests.
nsresult BuildQuery(nsIDOMDocument* aDocument, imIXmppSocketListener* aListener,
                    const char16_t* aType, nsCOMPtr<nsIDOMElement>& aIq,
                    nsCOMPtr<nsIDOMElement>& aQuery) {
  nsresult rv = negotiation::CreateElement(aDocument, kClientNamespace, kIq, aIq);
  if (NS_SUCCEEDED(rv)) rv = aIq->SetAttribute(nsString(kId), nsString(kAuthId));
  if (NS_SUCCEEDED(rv)) rv = aIq->SetAttribute(nsString(kType), nsString(aType));
  if (NS_SUCCEEDED(rv))
    rv = negotiation::CreateDeclaredElement(aDocument, kAuthNamespace, kQuery, aQuery);
  if (NS_SUCCEEDED(rv)) rv = aIq->AppendChild(aQuery, nullptr);
  if (NS_FAILED(rv)) return rv;
  nsString username;
  rv = aListener->GetUsername(username);
  if (NS_FAILED(rv)) return rv;
  return negotiation::AppendTextElement(aDocument, aQuery, kAuthNamespace, kUsername, username);
}
}  // namespace

nsresult imXmppNegotiation::TakeLegacyRoad() {
  // An owner that chose the road itself takes it.
  PRBool useXmpp10 = PR_FALSE;
  nsresult rv = mListener->GetUseXmpp10(&useXmpp10);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<imIXmppSocketOptions> options = do_QueryInterface<imIXmppSocketOptions>(mListener);
  if (!useXmpp10 || !options) return RequestLegacyAuth();
  // One that names the SASL mechanisms it allows has allowed no other
  // login: a server that leaves SASL out does not get the password, or a
  // digest of it, this way.
  bool namesMechanisms = false;
  rv = imSaslChoice::NamesMechanisms(options, namesMechanisms);
  if (NS_FAILED(rv)) return rv;
  return namesMechanisms ? IM_ERROR_NO_MECHANISM : RequestLegacyAuth();
}

nsresult imXmppNegotiation::RequestLegacyAuth() {
  nsCOMPtr<nsIDOMElement> iq;
  nsCOMPtr<nsIDOMElement> query;
  nsresult rv = BuildQuery(mDocument, mListener, kTypeGet, iq, query);
  if (NS_FAILED(rv)) return rv;
  if (mObserver) mObserver->OnStateChange(imIXmppSocketObserver::STATUS_AUTHENTICATING);
  Enter(State::kLegacyQuerySent);
  return mHost.SendElement(iq, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppNegotiation::HandleLegacyAuthReply(nsIDOMElement* aReply) {
  nsString type;
  aReply->GetAttribute(nsString(kType), type);
  if (type == kTypeError) return negotiation::TellIqError(mObserver, IM_ERROR_AUTH_FAILED, aReply);
  // Any other type than "error" counts as a positive answer.
  if (mState == State::kLegacyCredentialsSent) {
    mAuthenticated = true;
    return RunReadyStep();
  }

  nsCOMPtr<nsIDOMElement> iq;
  nsCOMPtr<nsIDOMElement> query;
  nsresult rv = BuildQuery(mDocument, mListener, kTypeSet, iq, query);
  if (NS_FAILED(rv)) return rv;

  PRBool usePlainPassword = PR_FALSE;
  rv = mListener->GetUsePlainPassword(&usePlainPassword);
  if (NS_FAILED(rv)) return rv;
  bool sendDigest = false;
  if (!usePlainPassword) {
    nsCOMPtr<nsIDOMNodeList> offered;
    uint32_t count = 0;
    aReply->GetElementsByTagName(nsString(kDigest), getter_AddRefs(offered));
    if (offered) offered->GetLength(&count);
    sendDigest = count > 0;
  }
  if (!sendDigest) {
    rv = CheckCleartextPassword();
    if (NS_FAILED(rv)) return rv;
  }
  nsString password;
  rv = mListener->GetPassword(password);
  if (NS_FAILED(rv)) return rv;
  if (sendDigest) {
    // SHA-1 over the UTF-8 of the stream id followed by the password.
    const nsCString input = NS_ConvertUTF16toUTF8(mStreamId + password);
    nsCString digest;
    rv = mHash->Init(nsICryptoHash::SHA1);
    if (NS_SUCCEEDED(rv)) {
      rv = mHash->Update(reinterpret_cast<const uint8_t*>(input.data()),
                         static_cast<uint32_t>(input.size()));
    }
    if (NS_SUCCEEDED(rv)) rv = mHash->Finish(PR_FALSE, digest);
    if (NS_FAILED(rv)) return rv;
    nsString hex;
    char digits[3];
    for (unsigned char byte : digest) {
      PR_snprintf(digits, sizeof digits, "%02x", byte);
      hex += static_cast<char16_t>(digits[0]);
      hex += static_cast<char16_t>(digits[1]);
    }
    rv = negotiation::AppendTextElement(mDocument, query, kAuthNamespace, kDigest, hex);
  } else {
    rv = negotiation::AppendTextElement(mDocument, query, kAuthNamespace, kPassword, password);
  }
  if (NS_FAILED(rv)) return rv;

  nsString resource;
  rv = mListener->GetResource(resource);
  if (NS_SUCCEEDED(rv)) {
    rv = negotiation::AppendTextElement(mDocument, query, kAuthNamespace, kResource, resource);
  }
  if (NS_FAILED(rv)) return rv;
  Enter(State::kLegacyCredentialsSent);
  return mHost.SendElement(iq, ELEMENT_KIND_TOP_LEVEL);
}
