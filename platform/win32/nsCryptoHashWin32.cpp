// MD5, SHA-1 and SHA-2 digests and cryptographic random bytes on Windows,
// from BCrypt.
#include <windows.h>

#include <bcrypt.h>

#include "nsBCryptAlgorithm.h"
#include "nsCryptoHashBase.h"

namespace {

class nsCryptoHash final : public nsCryptoHashBase {
 private:
  ~nsCryptoHash() override { Reset(); }

  void Reset() {
    if (mHash) BCryptDestroyHash(mHash);
    mHash = nullptr;
  }

  bool Knows(uint32_t aAlgorithm) const override {
    return NS_BCryptAlgorithm(aAlgorithm, false).mDigestLength != 0;
  }
  nsresult Start(uint32_t aAlgorithm) override;
  nsresult Add(const uint8_t* aData, uint32_t aLength) override;
  nsresult End(nsACString& aDigest) override;

  BCRYPT_HASH_HANDLE mHash = nullptr;
  uint32_t mDigestLength = 0;
};

nsresult nsCryptoHash::Start(uint32_t aAlgorithm) {
  const nsBCryptAlgorithm algorithm = NS_BCryptAlgorithm(aAlgorithm, false);
  Reset();
  if (!algorithm.mHandle) return NS_ERROR_FAILURE;
  // BCrypt keeps the hash object's memory itself when given none.
  if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.mHandle, &mHash, nullptr, 0, nullptr, 0, 0))) {
    mHash = nullptr;
    return NS_ERROR_FAILURE;
  }
  mDigestLength = algorithm.mDigestLength;
  return NS_OK;
}

nsresult nsCryptoHash::Add(const uint8_t* aData, uint32_t aLength) {
  return BCRYPT_SUCCESS(BCryptHashData(mHash, const_cast<PUCHAR>(aData), aLength, 0))
             ? NS_OK
             : NS_ERROR_FAILURE;
}

nsresult nsCryptoHash::End(nsACString& aDigest) {
  UCHAR digest[kMaxDigestLength];
  const bool finished = BCRYPT_SUCCESS(BCryptFinishHash(mHash, digest, mDigestLength, 0));
  Reset();
  if (!finished) return NS_ERROR_FAILURE;
  aDigest.assign(reinterpret_cast<const char*>(digest), mDigestLength);
  return NS_OK;
}

}  // namespace

nsCryptoHashBase* NS_CreateCryptoHashBackend() { return new nsCryptoHash; }

nsresult NS_GetRandomBytes(uint8_t* aBuffer, uint32_t aLength) {
  if (aLength == 0) return NS_OK;
  if (!aBuffer) return NS_ERROR_NULL_POINTER;
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, aBuffer, aLength, BCRYPT_USE_SYSTEM_PREFERRED_RNG))
             ? NS_OK
             : NS_ERROR_FAILURE;
}
