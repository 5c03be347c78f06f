// SASL ANONYMOUS, without trace information.
#pragma once

#include "sasl/imSaslMechanism.h"

class imSaslAnonymous final : public imSaslMechanism {
 public:
  nsresult GetInitialResponse(nsACString& aResponse) override;
  // ANONYMOUS expects no challenge: IM_ERROR_AUTH_FAILED.
  nsresult RespondToChallenge(const nsACString& aChallenge, nsACString& aResponse) override;
};
