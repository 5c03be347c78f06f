#include "nsDNSRecord.h"

#include <string>

NS_IMPL_ISUPPORTS(nsDNSRecord, nsIDNSRecord, nsIDNSServiceRecord)

nsresult nsDNSRecord::GetCanonicalName(nsACString& aName) {
  if (mTargets.empty()) return NS_ERROR_NOT_AVAILABLE;
  aName = mTargets.front().host;
  return NS_OK;
}

nsresult nsDNSRecord::HasMore(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = mRead || mTargets.empty() ? PR_FALSE : PR_TRUE;
  return NS_OK;
}

nsresult nsDNSRecord::GetNextAddrAsString(nsACString& aText) {
  if (mRead || mTargets.empty()) return NS_ERROR_NOT_AVAILABLE;
  mRead = true;
  const nsSrvTarget& target = mTargets.front();
  aText = target.host + ":" + std::to_string(target.port);
  return NS_OK;
}

nsresult nsDNSRecord::GetTargetCount(uint32_t* aCount) {
  if (!aCount) return NS_ERROR_NULL_POINTER;
  *aCount = static_cast<uint32_t>(mTargets.size());
  return NS_OK;
}

nsresult nsDNSRecord::GetTarget(uint32_t aIndex, nsACString& aHost, uint16_t* aPort,
                                uint16_t* aPriority, uint16_t* aWeight) {
  if (!aPort || !aPriority || !aWeight) return NS_ERROR_NULL_POINTER;
  if (aIndex >= mTargets.size()) return NS_ERROR_INVALID_ARG;
  const nsSrvTarget& target = mTargets[aIndex];
  aHost = target.host;
  *aPort = target.port;
  *aPriority = target.priority;
  *aWeight = target.weight;
  return NS_OK;
}
