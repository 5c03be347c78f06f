// The TLS control of a socket transport made with "ssl" or "starttls",
// handed out by its GetSecurityInfo.
#pragma once

#include "nsISocketTransport.h"

class nsSocketTransport;

class nsSocketSecurityInfo final : public nsISSLSocketControl {
 public:
  NS_DECL_ISUPPORTS

  explicit nsSocketSecurityInfo(nsSocketTransport* aTransport);

  nsresult StartTLS() override;
  nsresult SetExpectedServerName(const nsACString& aName) override;

 private:
  ~nsSocketSecurityInfo() override = default;

  nsCOMPtr<nsSocketTransport> mTransport;
};
