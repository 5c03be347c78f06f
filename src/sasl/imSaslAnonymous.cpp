#include "sasl/imSaslAnonymous.h"

#include "imIXmppSocket.h"

nsresult imSaslAnonymous::GetInitialResponse(nsACString& aResponse) {
  aResponse.clear();
  return NS_OK;
}

nsresult imSaslAnonymous::RespondToChallenge(const nsACString&, nsACString&) {
  return IM_ERROR_AUTH_FAILED;
}
