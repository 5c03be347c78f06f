#include "nsCryptoHashBase.h"

#include <nspr/plbase64.h>

#include <string>
#include <utility>

#include "nsPlatformComponents.h"

NS_IMPL_ISUPPORTS(nsCryptoHashBase, nsICryptoHash)

nsresult nsCryptoHashBase::Init(uint32_t aAlgorithm) {
  if (!Knows(aAlgorithm)) return NS_ERROR_INVALID_ARG;
  mStarted = false;
  const nsresult rv = Start(aAlgorithm);
  mStarted = NS_SUCCEEDED(rv);
  return rv;
}

nsresult nsCryptoHashBase::Update(const uint8_t* aData, uint32_t aLength) {
  if (!mStarted) return NS_ERROR_NOT_INITIALIZED;
  if (aLength == 0) return NS_OK;
  if (!aData) return NS_ERROR_NULL_POINTER;
  return Add(aData, aLength);
}

nsresult nsCryptoHashBase::Finish(PRBool aASCII, nsACString& aResult) {
  if (!mStarted) return NS_ERROR_NOT_INITIALIZED;
  mStarted = false;
  nsCString digest;
  const nsresult rv = End(digest);
  if (NS_FAILED(rv)) return rv;
  if (!aASCII) {
    aResult = std::move(digest);
    return NS_OK;
  }
  // Four characters for every three bytes, padded. A digest is never
  // empty, which PL_Base64Encode would take for a C string.
  std::string base64((digest.size() + 2) / 3 * 4, '\0');
  if (digest.empty() ||
      !PL_Base64Encode(digest.data(), static_cast<PRUint32>(digest.size()), base64.data())) {
    return NS_ERROR_FAILURE;
  }
  aResult = std::move(base64);
  return NS_OK;
}

nsresult NS_NewCryptoHash(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsCryptoHashBase> hash = NS_CreateCryptoHashBackend();
  return hash->QueryInterface(aIID, aResult);
}
