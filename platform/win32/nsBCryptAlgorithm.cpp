#include "nsBCryptAlgorithm.h"

#include <array>
#include <iterator>

namespace {

struct nsAlgorithmName {
  uint32_t mNumber;  // nsICryptoHash's
  LPCWSTR mName;
  uint32_t mDigestLength;
};

constexpr nsAlgorithmName kAlgorithms[] = {
    {2, BCRYPT_MD5_ALGORITHM, 16},    {3, BCRYPT_SHA1_ALGORITHM, 20},
    {4, BCRYPT_SHA512_ALGORITHM, 64}, {5, BCRYPT_SHA256_ALGORITHM, 32},
    {6, BCRYPT_SHA384_ALGORITHM, 48},
};
constexpr size_t kAlgorithmCount = std::size(kAlgorithms);

// Opening a provider is costly, and a handle may be shared by threads, so
// each is opened once. They are not closed: the process may end, or the
// module be unloaded, in a state where bcrypt.dll is no longer safe to call.
struct nsProviders {
  nsProviders() {
    for (size_t i = 0; i < kAlgorithmCount; ++i) {
      if (!BCRYPT_SUCCESS(
              BCryptOpenAlgorithmProvider(&mPlain[i], kAlgorithms[i].mName, nullptr, 0))) {
        mPlain[i] = nullptr;
      }
      if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&mHmac[i], kAlgorithms[i].mName, nullptr,
                                                      BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
        mHmac[i] = nullptr;
      }
    }
  }
  std::array<BCRYPT_ALG_HANDLE, kAlgorithmCount> mPlain{};
  std::array<BCRYPT_ALG_HANDLE, kAlgorithmCount> mHmac{};
};

}  // namespace

nsBCryptAlgorithm NS_BCryptAlgorithm(uint32_t aAlgorithm, bool aHmac) {
  for (size_t i = 0; i < kAlgorithmCount; ++i) {
    if (kAlgorithms[i].mNumber != aAlgorithm) continue;
    static const nsProviders providers;
    return {aHmac ? providers.mHmac[i] : providers.mPlain[i], kAlgorithms[i].mDigestLength};
  }
  return {};
}
