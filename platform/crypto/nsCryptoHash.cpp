// MD5, SHA-1 and SHA-2 digests and cryptographic random bytes, from OpenSSL.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "nsCryptoHashBase.h"
#include "nsDigestAlgorithm.h"

namespace {

class nsCryptoHash final : public nsCryptoHashBase {
 private:
  ~nsCryptoHash() override { EVP_MD_CTX_free(mContext); }

  bool Knows(uint32_t aAlgorithm) const override { return NS_DigestAlgorithm(aAlgorithm); }
  nsresult Start(uint32_t aAlgorithm) override;
  nsresult Add(const uint8_t* aData, uint32_t aLength) override;
  nsresult End(nsACString& aDigest) override;

  EVP_MD_CTX* mContext = nullptr;
};

nsresult nsCryptoHash::Start(uint32_t aAlgorithm) {
  if (!mContext) mContext = EVP_MD_CTX_new();
  if (!mContext) return NS_ERROR_OUT_OF_MEMORY;
  return EVP_DigestInit_ex(mContext, NS_DigestAlgorithm(aAlgorithm), nullptr) == 1
             ? NS_OK
             : NS_ERROR_FAILURE;
}

nsresult nsCryptoHash::Add(const uint8_t* aData, uint32_t aLength) {
  return EVP_DigestUpdate(mContext, aData, aLength) == 1 ? NS_OK : NS_ERROR_FAILURE;
}

nsresult nsCryptoHash::End(nsACString& aDigest) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(mContext, digest, &length) != 1) return NS_ERROR_FAILURE;
  aDigest.assign(reinterpret_cast<const char*>(digest), length);
  return NS_OK;
}

}  // namespace

nsCryptoHashBase* NS_CreateCryptoHashBackend() { return new nsCryptoHash; }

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
