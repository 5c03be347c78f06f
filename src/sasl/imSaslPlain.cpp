#include "sasl/imSaslPlain.h"

#include "imIXmppSocket.h"

imSaslPlain::imSaslPlain(const nsACString&, const nsAString& aUsername, const nsAString& aPassword)
    : mUsername(NS_ConvertUTF16toUTF8(aUsername)), mPassword(NS_ConvertUTF16toUTF8(aPassword)) {}

nsresult imSaslPlain::GetInitialResponse(nsACString& aResponse) {
  aResponse.clear();
  aResponse += '\0';
  aResponse += mUsername;
  aResponse += '\0';
  aResponse += mPassword;
  return NS_OK;
}

nsresult imSaslPlain::RespondToChallenge(const nsACString&, nsACString&) {
  return IM_ERROR_AUTH_FAILED;
}
