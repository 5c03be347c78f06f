#include "nsDNSRecord.h"

#include <string>

NS_IMPL_ISUPPORTS(nsDNSRecord, nsIDNSRecord)

nsresult nsDNSRecord::GetCanonicalName(nsACString& aName) {
  aName = mHost;
  return NS_OK;
}

nsresult nsDNSRecord::HasMore(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = mRead ? PR_FALSE : PR_TRUE;
  return NS_OK;
}

nsresult nsDNSRecord::GetNextAddrAsString(nsACString& aText) {
  if (mRead) return NS_ERROR_NOT_AVAILABLE;
  mRead = true;
  aText = mHost + ":" + std::to_string(mPort);
  return NS_OK;
}
