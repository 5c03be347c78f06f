// What every backend of nsICryptoHash shares: the interface's rules (no
// data before Init, none after Finish until the next Init, an unknown
// algorithm refused without disturbing a digest under way), the Base64
// form of the digest, and the component's constructor. A backend (OpenSSL
// here, BCrypt on Windows) computes the digest.
#pragma once

#include <cstdint>

#include "nsICryptoHash.h"

class nsCryptoHashBase : public nsICryptoHash {
 public:
  NS_DECL_ISUPPORTS

  nsresult Init(uint32_t aAlgorithm) final;
  nsresult Update(const uint8_t* aData, uint32_t aLength) final;
  nsresult Finish(PRBool aASCII, nsACString& aResult) final;

 protected:
  ~nsCryptoHashBase() override = default;

  // Whether the backend computes `aAlgorithm`.
  virtual bool Knows(uint32_t aAlgorithm) const = 0;
  // Starts a digest of `aAlgorithm`, which the backend knows, in place of
  // any under way.
  virtual nsresult Start(uint32_t aAlgorithm) = 0;
  // Adds `aLength` (not 0) bytes to the digest under way.
  virtual nsresult Add(const uint8_t* aData, uint32_t aLength) = 0;
  // Ends the digest under way and gives its bytes.
  virtual nsresult End(nsACString& aDigest) = 0;

 private:
  bool mStarted = false;
};

// A new hash of the backend this build has.
nsCryptoHashBase* NS_CreateCryptoHashBackend();
