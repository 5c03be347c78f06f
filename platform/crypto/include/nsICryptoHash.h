// Message digests.
#pragma once

#include "nsExport.h"

#include "nsCOMPtr.h"
#include "nsString.h"

class nsICryptoHash : public nsISupports {
 public:
  NS_DECLARE_IID("1e5b7c43-4688-45ce-92e1-77ed931e3bbe");

  static constexpr uint32_t MD5 = 2;
  static constexpr uint32_t SHA1 = 3;
  static constexpr uint32_t SHA512 = 4;
  static constexpr uint32_t SHA256 = 5;
  static constexpr uint32_t SHA384 = 6;

  // Starts a new digest; NS_ERROR_INVALID_ARG for an unknown algorithm.
  virtual nsresult Init(uint32_t aAlgorithm) = 0;
  // NS_ERROR_NOT_INITIALIZED before Init.
  virtual nsresult Update(const uint8_t* aData, uint32_t aLength) = 0;
  // The digest as raw bytes, or as Base64 when `aASCII` is true; the object
  // needs Init again afterwards.
  virtual nsresult Finish(PRBool aASCII, nsACString& aResult) = 0;
};

constexpr const char* NS_CRYPTO_HASH_CONTRACTID = "@mozilla.org/security/hash;1";

// Fills `aBuffer` from the system's cryptographic random source.
NS_EXPORT nsresult NS_GetRandomBytes(uint8_t* aBuffer, uint32_t aLength);
