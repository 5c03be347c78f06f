// HMAC and PBKDF2 on Windows, from BCrypt.
#include "nsHmac.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "nsBCryptAlgorithm.h"

namespace {

// HMAC pads its key with zero bytes to the digest's block size, so an empty
// key and a single zero byte are the same key; BCrypt is given the latter,
// since not every version takes a key of no bytes.
constexpr UCHAR kEmptyKey[1] = {0};

PUCHAR KeyBytes(const nsACString& aKey) {
  return aKey.empty() ? const_cast<PUCHAR>(kEmptyKey)
                      : reinterpret_cast<PUCHAR>(const_cast<char*>(aKey.data()));
}

ULONG KeyLength(const nsACString& aKey) {
  return aKey.empty() ? ULONG{sizeof kEmptyKey} : static_cast<ULONG>(aKey.size());
}

// BCrypt's lengths are 32-bit.
bool FitsLength(const nsACString& aText) { return aText.size() <= ULONG_MAX; }

}  // namespace

uint32_t NS_DigestLength(uint32_t aAlgorithm) {
  return NS_BCryptAlgorithm(aAlgorithm, false).mDigestLength;
}

nsresult NS_ComputeHmac(uint32_t aAlgorithm, const nsACString& aKey, const nsACString& aData,
                        nsACString& aResult) {
  const nsBCryptAlgorithm algorithm = NS_BCryptAlgorithm(aAlgorithm, true);
  if (!algorithm.mDigestLength || !FitsLength(aKey)) return NS_ERROR_INVALID_ARG;
  if (!algorithm.mHandle) return NS_ERROR_FAILURE;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.mHandle, &hash, nullptr, 0, KeyBytes(aKey),
                                       KeyLength(aKey), 0))) {
    return NS_ERROR_FAILURE;
  }
  bool hashed = true;
  auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(aData.data()));
  for (size_t left = aData.size(); hashed && left > 0;) {
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(left, ULONG_MAX));
    hashed = BCRYPT_SUCCESS(BCryptHashData(hash, data, piece, 0));
    data += piece;
    left -= piece;
  }
  UCHAR mac[kMaxDigestLength];
  hashed = hashed && BCRYPT_SUCCESS(BCryptFinishHash(hash, mac, algorithm.mDigestLength, 0));
  BCryptDestroyHash(hash);
  if (!hashed) return NS_ERROR_FAILURE;
  aResult.assign(reinterpret_cast<const char*>(mac), algorithm.mDigestLength);
  SecureZeroMemory(mac, sizeof mac);
  return NS_OK;
}

nsresult NS_DerivePbkdf2(uint32_t aAlgorithm, const nsACString& aPassword, const nsACString& aSalt,
                         uint32_t aIterations, nsACString& aResult) {
  const nsBCryptAlgorithm algorithm = NS_BCryptAlgorithm(aAlgorithm, true);
  if (!algorithm.mDigestLength || aIterations == 0 || !FitsLength(aPassword) ||
      !FitsLength(aSalt)) {
    return NS_ERROR_INVALID_ARG;
  }
  if (!algorithm.mHandle) return NS_ERROR_FAILURE;
  // The password is the key of PBKDF2's HMAC, so it is padded the same way.
  UCHAR key[kMaxDigestLength];
  if (!BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(
          algorithm.mHandle, KeyBytes(aPassword), KeyLength(aPassword),
          reinterpret_cast<PUCHAR>(const_cast<char*>(aSalt.data())),
          static_cast<ULONG>(aSalt.size()), aIterations, key, algorithm.mDigestLength, 0))) {
    return NS_ERROR_FAILURE;
  }
  aResult.assign(reinterpret_cast<const char*>(key), algorithm.mDigestLength);
  SecureZeroMemory(key, sizeof key);
  return NS_OK;
}
