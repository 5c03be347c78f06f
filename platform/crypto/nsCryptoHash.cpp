// MD5, SHA-1 and SHA-2 digests and cryptographic random bytes, from OpenSSL.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "nsDigestAlgorithm.h"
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
  ~nsCryptoHash() override { EVP_MD_CTX_free(mContext); }

  EVP_MD_CTX* mContext = nullptr;
  bool mInitialized = false;
};

NS_IMPL_ISUPPORTS(nsCryptoHash, nsICryptoHash)

nsresult nsCryptoHash::Init(uint32_t aAlgorithm) {
  const EVP_MD* digest = NS_DigestAlgorithm(aAlgorithm);
  if (!digest) return NS_ERROR_INVALID_ARG;
  mInitialized = false;
  if (!mContext) mContext = EVP_MD_CTX_new();
  if (!mContext) return NS_ERROR_OUT_OF_MEMORY;
  if (EVP_DigestInit_ex(mContext, digest, nullptr) != 1) return NS_ERROR_FAILURE;
  mInitialized = true;
  return NS_OK;
}

nsresult nsCryptoHash::Update(const uint8_t* aData, uint32_t aLength) {
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  if (aLength == 0) return NS_OK;
  if (!aData) return NS_ERROR_NULL_POINTER;
  return EVP_DigestUpdate(mContext, aData, aLength) == 1 ? NS_OK : NS_ERROR_FAILURE;
}

nsresult nsCryptoHash::Finish(PRBool aASCII, nsACString& aResult) {
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  mInitialized = false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(mContext, digest, &length) != 1) return NS_ERROR_FAILURE;
  if (!aASCII) {
    aResult.assign(reinterpret_cast<const char*>(digest), length);
    return NS_OK;
  }
  // Four characters for every three bytes, and the terminating zero that
  // EVP_EncodeBlock writes.
  unsigned char base64[(EVP_MAX_MD_SIZE + 2) / 3 * 4 + 1];
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  aResult.assign(reinterpret_cast<const char*>(base64), static_cast<size_t>(written));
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
  // RAND_bytes takes an int length.
  while (aLength > 0) {
    const uint32_t piece = std::min<uint32_t>(aLength, INT_MAX);
    if (RAND_bytes(aBuffer, static_cast<int>(piece)) != 1) return NS_ERROR_FAILURE;
    aBuffer += piece;
    aLength -= piece;
  }
  return NS_OK;
}
