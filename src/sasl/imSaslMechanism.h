// The interface between the SASL exchange and the mechanisms. Mechanisms
// deal in raw bytes; the exchange does the Base64.
#pragma once

#include "nsError.h"
#include "nsString.h"

class imSaslMechanism {
 public:
  virtual ~imSaslMechanism() = default;

  // The bytes that go with the "auth" element; empty for none.
  virtual nsresult GetInitialResponse(nsACString& aResponse) = 0;
  // Answers the decoded challenge; an empty response is sent as an empty
  // "response" element.
  virtual nsresult RespondToChallenge(const nsACString& aChallenge, nsACString& aResponse) = 0;
  // The server reports success, with its decoded additional data (empty
  // when there is none). A mechanism that authenticates the server refuses
  // a success that comes without the server's proof.
  virtual nsresult VerifySuccess(const nsACString&) { return NS_OK; }
  // Words for the owner about why the last call failed, when the mechanism
  // has any: the server's own error, or what was wrong with its message.
  virtual const nsCString& FailureDetail() const {
    static const nsCString kNone;
    return kNone;
  }
};
