// The client's answers to the socket's questions, from the command line.
// It asks for every extension the socket offers.
#pragma once

#include "Options.h"
#include "imIXmppSocketListener.h"
#include "imIXmppSocketOptions.h"

class Account final : public imIXmppSocketListener, public imIXmppSocketOptions {
 public:
  Account(const Options& aOptions, std::string aPassword);

  NS_DECL_ISUPPORTS

  nsresult GetUsername(nsAString& aUsername) override;
  nsresult GetPassword(nsAString& aPassword) override;
  nsresult GetResource(nsAString& aResource) override;
  nsresult GetDomain(nsACString& aDomain) override;
  nsresult GetDefaultPort(int32_t* aPort) override;
  nsresult GetServer(nsACString& aServer) override;
  nsresult GetServerPort(int32_t* aPort) override;
  nsresult GetProxyInfo(nsIProxyInfo** aProxyInfo) override;
  nsresult GetUseSSL(PRBool* aResult) override;
  nsresult GetUseXmpp10(PRBool* aResult) override;
  nsresult GetUseTLS(PRBool* aResult) override;
  nsresult GetUseAnonymous(PRBool* aResult) override;
  nsresult GetUsePlainPassword(PRBool* aResult) override;
  nsresult GetSkipAuthentication(PRBool* aResult) override;

  nsresult GetSaslMechanisms(nsACString& aMechanisms) override;
  nsresult GetTryEveryServer(PRBool* aResult) override;
  nsresult GetUseDirectTls(PRBool* aResult) override;
  nsresult GetKeepAliveInterval(uint32_t* aSeconds) override;
  nsresult GetKeepAliveTimeout(uint32_t* aSeconds) override;

  // The bare JID of the account.
  const std::string& BareJid() const { return mBareJid; }

 private:
  ~Account() override = default;

  const Options& mOptions;
  std::string mUser;
  std::string mDomain;
  std::string mBareJid;
  std::string mPassword;
  nsCOMPtr<nsIProxyInfo> mProxy;
};
