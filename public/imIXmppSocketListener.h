/// @file
/// The owner's settings provider: the socket asks it for every setting at
/// the moment it needs it.
#pragma once

#include "nsISocketTransport.h"
#include "nsString.h"

/// The settings of a socket, asked for one at a time when the socket needs
/// them, on the main thread. A failure returned by a question ends the
/// step that asked it. imclient::Settings implements it with secure
/// defaults.
class imIXmppSocketListener : public nsISupports {
 public:
  NS_DECLARE_IID("4c34b918-97f8-4532-9d55-ef8d90d65719");

  /// The local part of the account.
  virtual nsresult GetUsername(nsAString& aUsername) = 0;
  /// The password.
  virtual nsresult GetPassword(nsAString& aPassword) = 0;
  /// The resource to bind; empty lets the server choose.
  virtual nsresult GetResource(nsAString& aResource) = 0;
  /// The account's domain: the name looked up, the fallback host, the "to"
  /// of the stream header.
  virtual nsresult GetDomain(nsACString& aDomain) = 0;
  /// The port used when none is configured.
  virtual nsresult GetDefaultPort(int32_t* aPort) = 0;
  /// A configured server host; empty means the server is found from the
  /// domain.
  virtual nsresult GetServer(nsACString& aServer) = 0;
  /// The configured server's port; 0 means the default port.
  virtual nsresult GetServerPort(int32_t* aPort) = 0;
  /// The proxy to use, or null; only type "http" gets a CONNECT tunnel.
  virtual nsresult GetProxyInfo(nsIProxyInfo** aProxyInfo) = 0;
  /// TLS from the first byte.
  virtual nsresult GetUseSSL(PRBool* aResult) = 0;
  /// XMPP 1.0 stream negotiation (stream features).
  virtual nsresult GetUseXmpp10(PRBool* aResult) = 0;
  /// STARTTLS; needs XMPP 1.0.
  virtual nsresult GetUseTLS(PRBool* aResult) = 0;
  /// Log in with SASL ANONYMOUS.
  virtual nsresult GetUseAnonymous(PRBool* aResult) = 0;
  /// Legacy authentication always sends the password, never the digest.
  virtual nsresult GetUsePlainPassword(PRBool* aResult) = 0;
  /// Declare the session ready without authenticating.
  virtual nsresult GetSkipAuthentication(PRBool* aResult) = 0;
};

/// Declares every operation of imIXmppSocketListener in a class that
/// implements them.
#define IM_DECL_IMIXMPPSOCKETLISTENER                        \
  nsresult GetUsername(nsAString& aUsername) override;       \
  nsresult GetPassword(nsAString& aPassword) override;       \
  nsresult GetResource(nsAString& aResource) override;       \
  nsresult GetDomain(nsACString& aDomain) override;          \
  nsresult GetDefaultPort(int32_t* aPort) override;          \
  nsresult GetServer(nsACString& aServer) override;          \
  nsresult GetServerPort(int32_t* aPort) override;           \
  nsresult GetProxyInfo(nsIProxyInfo** aProxyInfo) override; \
  nsresult GetUseSSL(PRBool* aResult) override;              \
  nsresult GetUseXmpp10(PRBool* aResult) override;           \
  nsresult GetUseTLS(PRBool* aResult) override;              \
  nsresult GetUseAnonymous(PRBool* aResult) override;        \
  nsresult GetUsePlainPassword(PRBool* aResult) override;    \
  nsresult GetSkipAuthentication(PRBool* aResult) override;
