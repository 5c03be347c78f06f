// SASL DIGEST-MD5 with the quality of protection "auth": no authorization
// identity, the digest URI "xmpp/" plus the server domain, UTF-8
// credentials. It answers the server's digest-challenge with a
// digest-response and checks the server's proof in the final challenge.
#pragma once

#include "nsCOMPtr.h"
#include "nsICryptoHash.h"
#include "sasl/imSaslMechanism.h"

class imSaslDigestMd5 final : public imSaslMechanism {
 public:
  // Fills a buffer with unpredictable bytes.
  using NonceSource = nsresult (*)(uint8_t* aBuffer, uint32_t aLength);

  imSaslDigestMd5(const nsACString& aDomain, const nsAString& aUsername,
                  const nsAString& aPassword);

  nsresult GetInitialResponse(nsACString& aResponse) override;
  nsresult RespondToChallenge(const nsACString& aChallenge, nsACString& aResponse) override;
  // Success counts only once the server has proved that it knows the
  // password, in a final challenge or in the success's additional data.
  nsresult VerifySuccess(const nsACString& aAdditionalData) override;

  // Where client nonces come from; the system's cryptographic random source
  // unless a test fixes it.
  void SetNonceSource(NonceSource aSource) { mNonceSource = aSource; }

 private:
  nsresult ParseChallenge(const nsACString& aChallenge);
  // hex(MD5(HA1 ":" nonce ":" nc ":" cnonce ":auth:" HA2)), where A2 is
  // `aMethod` ":xmpp/" domain: "AUTHENTICATE" for the response, empty for
  // the server's proof.
  nsCString ComputeResponse(const char* aMethod);
  void Md5(std::initializer_list<std::string_view> aPieces, uint8_t aDigest[16]);

  nsCString mDomain;
  nsCString mUsername;
  nsCString mPassword;
  nsCString mRealm;
  nsCString mNonce;
  nsCString mCnonce;
  nsCString mRspauth;
  uint32_t mNonceCount = 0;
  bool mServerVerified = false;
  nsCOMPtr<nsICryptoHash> mHash;
  NonceSource mNonceSource = NS_GetRandomBytes;
};
