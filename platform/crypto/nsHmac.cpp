// HMAC and PBKDF2 from OpenSSL.
#include "nsHmac.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <climits>

#include "nsDigestAlgorithm.h"

uint32_t NS_DigestLength(uint32_t aAlgorithm) {
  const EVP_MD* digest = NS_DigestAlgorithm(aAlgorithm);
  return digest ? static_cast<uint32_t>(EVP_MD_get_size(digest)) : 0;
}

nsresult NS_ComputeHmac(uint32_t aAlgorithm, const nsACString& aKey, const nsACString& aData,
                        nsACString& aResult) {
  const EVP_MD* digest = NS_DigestAlgorithm(aAlgorithm);
  if (!digest || aKey.size() > INT_MAX) return NS_ERROR_INVALID_ARG;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(digest, aKey.data(), static_cast<int>(aKey.size()),
            reinterpret_cast<const unsigned char*>(aData.data()), aData.size(), mac, &length)) {
    return NS_ERROR_FAILURE;
  }
  aResult.assign(reinterpret_cast<const char*>(mac), length);
  OPENSSL_cleanse(mac, sizeof mac);
  return NS_OK;
}

nsresult NS_DerivePbkdf2(uint32_t aAlgorithm, const nsACString& aPassword, const nsACString& aSalt,
                         uint32_t aIterations, nsACString& aResult) {
  const EVP_MD* digest = NS_DigestAlgorithm(aAlgorithm);
  if (!digest || aIterations == 0 || aIterations > INT_MAX || aPassword.size() > INT_MAX ||
      aSalt.size() > INT_MAX) {
    return NS_ERROR_INVALID_ARG;
  }
  const int length = EVP_MD_get_size(digest);
  unsigned char key[EVP_MAX_MD_SIZE];
  if (PKCS5_PBKDF2_HMAC(aPassword.data(), static_cast<int>(aPassword.size()),
                        reinterpret_cast<const unsigned char*>(aSalt.data()),
                        static_cast<int>(aSalt.size()), static_cast<int>(aIterations), digest,
                        length, key) != 1) {
    return NS_ERROR_FAILURE;
  }
  aResult.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
  OPENSSL_cleanse(key, sizeof key);
  return NS_OK;
}
