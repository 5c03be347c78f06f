// The owner's side of a socket as a host writes it, for the benchmarks that
// hold many connections or compare with other clients: fixed settings, and
// an observer that notes readiness, the end, failures and the stanzas that
// arrive once the session is ready. Small on purpose, so that what a
// connection costs is the library's.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "imIXmppSocketListener.h"
#include "imIXmppSocketObserver.h"

class HostAccount final : public imIXmppSocketListener {
 public:
  NS_DECL_ISUPPORTS

  HostAccount(uint16_t aPort, bool aDirectTls) : mPort(aPort), mDirectTls(aDirectTls) {}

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

 private:
  ~HostAccount() override = default;

  const uint16_t mPort;
  const bool mDirectTls;
};

class HostObserver final : public imIXmppSocketObserver {
 public:
  NS_DECL_ISUPPORTS

  bool ready = false;
  bool closed = false;
  nsresult error = NS_OK;
  // Top-level elements after OnReady, and when the session became ready
  // and the `expected`-th of them came.
  size_t stanzas = 0;
  size_t expected = 0;
  std::chrono::steady_clock::time_point readyAt;
  std::chrono::steady_clock::time_point lastAt;

  nsresult OnReady() override;
  nsresult OnDisconnected(nsresult aStatus) override;
  nsresult OnError(nsresult aError, uint32_t aData) override;
  nsresult OnResourceBound(const nsAString& aResource) override;
  nsresult OnElementReceived(nsIDOMElement* aElement, uint16_t aKind) override;
  nsresult OnElementSent(nsIDOMElement* aElement, uint16_t aKind, PRBool aFromSend) override;
  nsresult OnStateChange(uint32_t aState) override;

 private:
  ~HostObserver() override = default;
};
