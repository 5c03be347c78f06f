// The OpenSSL digest behind each algorithm number of nsICryptoHash, shared
// by the hash component and the keyed digests.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

// Null for a number that names no algorithm.
inline const EVP_MD* NS_DigestAlgorithm(uint32_t aAlgorithm) {
  switch (aAlgorithm) {
    case 2:
      return EVP_md5();
    case 3:
      return EVP_sha1();
    case 4:
      return EVP_sha512();
    case 5:
      return EVP_sha256();
    case 6:
      return EVP_sha384();
    default:
      return nullptr;
  }
}
