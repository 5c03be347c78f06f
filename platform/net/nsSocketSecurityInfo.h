// The TLS control of a socket transport made with "ssl" or "starttls",
// handed out by its GetSecurityInfo, with the channel binding data of the
// connection once TLS is on.
#pragma once

#include "nsISocketTransport.h"
#include "nsITlsChannelBinding.h"

class nsSocketTransport;

class nsSocketSecurityInfo final : public nsISSLSocketControl, public nsITlsChannelBinding {
 public:
  NS_DECL_ISUPPORTS

  explicit nsSocketSecurityInfo(nsSocketTransport* aTransport);

  nsresult StartTLS() override;
  nsresult SetExpectedServerName(const nsACString& aName) override;
  nsresult SetAlpnProtocols(const nsACString& aProtocols) override;

  nsresult GetProtocolVersion(uint16_t* aVersion) override;
  nsresult GetChannelBinding(const nsACString& aType, nsACString& aData) override;

 private:
  ~nsSocketSecurityInfo() override = default;

  nsCOMPtr<nsSocketTransport> mTransport;
};
