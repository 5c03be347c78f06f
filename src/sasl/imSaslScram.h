// SASL SCRAM (RFC 5802, RFC 7677) with SHA-1, SHA-256 or SHA-512, with or
// without channel binding: no authorization identity, the user name and
// password prepared with SASLprep. The client proves that it knows the
// password without sending it, and success counts only once the server has
// proved that it knows the password too.
#pragma once

#include <functional>

#include "nsCOMPtr.h"
#include "nsICryptoHash.h"
#include "sasl/imSaslMechanism.h"

// What the client tells the server about channel binding (the GS2 header).
struct imSaslChannelBinding {
  enum class Use {
    // "n": the client does not bind.
    kNone,
    // "y": the client could bind, but the server offered no mechanism that
    // does; a server that can bind then knows the offer was tampered with.
    kServerOffersNone,
    // "p=type": bound to the TLS connection with `data` of `type`.
    kBound,
  };
  Use use = Use::kNone;
  nsCString type;
  nsCString data;
};

class imSaslScram final : public imSaslMechanism {
 public:
  // Makes a client nonce of printable characters other than ",".
  using NonceSource = std::function<nsresult(nsACString& aNonce)>;

  // The server's iteration count must be at least this (RFC 7677), and
  // at most kMaxIterations, so that a server cannot make the client spend
  // minutes of processor time on one login.
  static constexpr uint32_t kMinIterations = 4096;
  static constexpr uint32_t kMaxIterations = 1000000;

  // `aAlgorithm` is nsICryptoHash::SHA1, SHA256 or SHA512.
  imSaslScram(uint32_t aAlgorithm, const nsAString& aUsername, const nsAString& aPassword,
              imSaslChannelBinding aBinding);
  ~imSaslScram() override;

  // The client-first message; fails when SASLprep refuses the user name or
  // the password, or the hash cannot be had.
  nsresult GetInitialResponse(nsACString& aResponse) override;
  // The server-first message gets the client-final message with the
  // client's proof; the server-final message is checked and answered with
  // an empty response.
  nsresult RespondToChallenge(const nsACString& aChallenge, nsACString& aResponse) override;
  // The server's signature may also come with the success.
  nsresult VerifySuccess(const nsACString& aAdditionalData) override;
  const nsCString& FailureDetail() const override { return mFailureDetail; }

  // Where client nonces come from: 18 bytes of the system's cryptographic
  // random source in Base64, unless a test fixes them.
  void SetNonceSource(NonceSource aSource) { mNonceSource = std::move(aSource); }

 private:
  enum class State { kStart, kSentFirst, kSentFinal, kVerified, kFailed };

  nsresult AnswerServerFirst(const nsACString& aMessage, nsACString& aResponse);
  nsresult CheckServerFinal(const nsACString& aMessage);
  // Ends the exchange: IM_ERROR_AUTH_FAILED with `aDetail` for the owner.
  nsresult Fail(const nsACString& aDetail);
  nsresult Hash(const nsACString& aData, nsACString& aDigest);

  const uint32_t mAlgorithm;
  nsCString mUsername;
  nsCString mPassword;
  const imSaslChannelBinding mBinding;
  State mState = State::kStart;
  nsCString mGs2Header;
  nsCString mClientFirstBare;
  nsCString mClientNonce;
  nsCString mServerSignature;
  nsCString mFailureDetail;
  nsCOMPtr<nsICryptoHash> mHash;
  NonceSource mNonceSource;
};
