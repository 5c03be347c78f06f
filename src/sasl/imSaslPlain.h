// SASL PLAIN: the user name and password in one message, without an
// authorization identity.
#pragma once

#include "sasl/imSaslMechanism.h"

class imSaslPlain final : public imSaslMechanism {
 public:
  // The domain plays no part in PLAIN.
  imSaslPlain(const nsACString& aDomain, const nsAString& aUsername, const nsAString& aPassword);

  nsresult GetInitialResponse(nsACString& aResponse) override;
  // PLAIN expects no challenge: IM_ERROR_AUTH_FAILED.
  nsresult RespondToChallenge(const nsACString& aChallenge, nsACString& aResponse) override;

 private:
  nsCString mUsername;
  nsCString mPassword;
};
