#include "nsSocketSecurityInfo.h"

#include "nsSocketTransport.h"

nsSocketSecurityInfo::nsSocketSecurityInfo(nsSocketTransport* aTransport)
    : mTransport(aTransport) {}

NS_IMPL_ISUPPORTS(nsSocketSecurityInfo, nsISSLSocketControl)

nsresult nsSocketSecurityInfo::StartTLS() { return mTransport->StartTLS(); }

nsresult nsSocketSecurityInfo::SetExpectedServerName(const nsACString& aName) {
  return mTransport->SetExpectedServerName(aName);
}
