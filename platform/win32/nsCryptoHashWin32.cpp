// MD5, SHA-1 and SHA-2 digests and cryptographic random bytes on Windows,
// from BCrypt; the Base64 form from CryptBinaryToStringA.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include "nsBCryptAlgorithm.h"
#include "nsICryptoHash.h"
#include "nsPlatformComponents.h"

namespace {

class nsCryptoHash final : public nsICryptoHash {
 public:
  NS_DECL_ISUPPORTS

  nsresult Init(uint32_t aAlgorithm) override;
  nsresult Update(const uint8_t* aData, uint32_t aLength) override;
  nsresult Finish(PRBool aASCII, nsACString& aResult) override;

 private:
  ~nsCryptoHash() override { Reset(); }

  void Reset() {
    if (mHash) BCryptDestroyHash(mHash);
    mHash = nullptr;
  }

  BCRYPT_HASH_HANDLE mHash = nullptr;
  uint32_t mDigestLength = 0;
};

NS_IMPL_ISUPPORTS(nsCryptoHash, nsICryptoHash)

nsresult nsCryptoHash::Init(uint32_t aAlgorithm) {
  const nsBCryptAlgorithm algorithm = NS_BCryptAlgorithm(aAlgorithm, false);
  if (!algorithm.mDigestLength) return NS_ERROR_INVALID_ARG;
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

nsresult nsCryptoHash::Update(const uint8_t* aData, uint32_t aLength) {
  if (!mHash) return NS_ERROR_NOT_INITIALIZED;
  if (aLength == 0) return NS_OK;
  if (!aData) return NS_ERROR_NULL_POINTER;
  return BCRYPT_SUCCESS(BCryptHashData(mHash, const_cast<PUCHAR>(aData), aLength, 0))
             ? NS_OK
             : NS_ERROR_FAILURE;
}

nsresult nsCryptoHash::Finish(PRBool aASCII, nsACString& aResult) {
  if (!mHash) return NS_ERROR_NOT_INITIALIZED;
  UCHAR digest[kMaxDigestLength];
  const bool finished = BCRYPT_SUCCESS(BCryptFinishHash(mHash, digest, mDigestLength, 0));
  Reset();
  if (!finished) return NS_ERROR_FAILURE;
  if (!aASCII) {
    aResult.assign(reinterpret_cast<const char*>(digest), mDigestLength);
    return NS_OK;
  }
  // Four characters for every three bytes, and a terminating zero.
  char base64[(kMaxDigestLength + 2) / 3 * 4 + 1];
  DWORD length = sizeof base64;
  if (!CryptBinaryToStringA(digest, mDigestLength, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                            base64, &length)) {
    return NS_ERROR_FAILURE;
  }
  aResult.assign(base64, length);
  return NS_OK;
}

}  // namespace

nsresult NS_NewCryptoHash(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsCryptoHash> hash = new nsCryptoHash;
  return hash->QueryInterface(aIID, aResult);
}

nsresult NS_GetRandomBytes(uint8_t* aBuffer, uint32_t aLength) {
  if (aLength == 0) return NS_OK;
  if (!aBuffer) return NS_ERROR_NULL_POINTER;
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, aBuffer, aLength, BCRYPT_USE_SYSTEM_PREFERRED_RNG))
             ? NS_OK
             : NS_ERROR_FAILURE;
}
