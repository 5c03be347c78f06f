// The BCrypt provider behind each algorithm number of nsICryptoHash, shared
// by the hash component and the keyed digests.
#pragma once

#include <windows.h>

#include <bcrypt.h>

#include <cstdint>

// The longest digest, SHA-512's.
constexpr uint32_t kMaxDigestLength = 64;

struct nsBCryptAlgorithm {
  // Null for a number that names no algorithm, and where the system could
  // not open the provider.
  BCRYPT_ALG_HANDLE mHandle = nullptr;
  // The digest's length in bytes; 0 for a number that names no algorithm.
  uint32_t mDigestLength = 0;
};

// The provider for plain digests, or for HMAC with that digest when
// `aHmac` is true. Providers are opened on first use and kept for the life
// of the process.
nsBCryptAlgorithm NS_BCryptAlgorithm(uint32_t aAlgorithm, bool aHmac);
