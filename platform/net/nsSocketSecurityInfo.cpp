#include "nsSocketSecurityInfo.h"

#include "nsSocketTransport.h"

nsSocketSecurityInfo::nsSocketSecurityInfo(nsSocketTransport* aTransport)
    : mTransport(aTransport) {}

NS_IMPL_ISUPPORTS(nsSocketSecurityInfo, nsISSLSocketControl, nsITlsChannelBinding)

nsresult nsSocketSecurityInfo::StartTLS() { return mTransport->StartTLS(); }

nsresult nsSocketSecurityInfo::SetExpectedServerName(const nsACString& aName) {
  return mTransport->SetExpectedServerName(aName);
}

nsresult nsSocketSecurityInfo::SetAlpnProtocols(const nsACString& aProtocols) {
  return mTransport->SetAlpnProtocols(aProtocols);
}

nsresult nsSocketSecurityInfo::GetProtocolVersion(uint16_t* aVersion) {
  return mTransport->GetTlsProtocolVersion(aVersion);
}

nsresult nsSocketSecurityInfo::GetChannelBinding(const nsACString& aType, nsACString& aData) {
  return mTransport->GetChannelBinding(aType, aData);
}
