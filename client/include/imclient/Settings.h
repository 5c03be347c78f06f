/// @file
/// The account and connection settings a socket asks its owner for.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "imIXmppSocketListener.h"
#include "imIXmppSocketOptions.h"
#include "imclient/Jid.h"

namespace imclient {

/// How the connection is protected.
enum class Tls {
  /// STARTTLS, required: the socket never authenticates on a stream that
  /// TLS does not protect (the default).
  kRequired,
  /// TLS from the first byte (the servers' direct-TLS port, 5223 by
  /// default).
  kDirect,
  /// No TLS: the stream is unencrypted, and the password goes only as a
  /// hash (SCRAM, DIGEST-MD5, the legacy digest) unless the host sets the
  /// platform setting "xmpp.allow_cleartext_password" to "true"; a login
  /// that would send it as it is ends with IM_ERROR_CLEARTEXT_PASSWORD.
  /// Only for a server on the same machine.
  kOff,
};

/// The settings of one account, with secure defaults, as the socket's
/// listener (imIXmppSocketListener) and options (imIXmppSocketOptions).
///
/// Defaults: XMPP 1.0 with STARTTLS required; the certificate checked
/// against the system's trust store and the account's domain; the server
/// found by DNS (every record tried, direct-TLS records too); the strongest
/// SASL mechanism the server offers; the resource from the account's
/// address, or the server's choice; a keep-alive ping after 60 s of
/// silence, the connection counted as lost after 30 s more.
///
/// The socket asks for each setting when it needs it, so changes take
/// effect at the next step that asks. Used on the host's main thread; it is
/// reference counted (hold it with nsCOMPtr).
class Settings final : public imIXmppSocketListener, public imIXmppSocketOptions {
 public:
  NS_DECL_ISUPPORTS

  /// The settings for `aAccount` (its resource, if any, is the one
  /// requested) with `aPassword` (UTF-8).
  explicit Settings(Jid aAccount, std::string aPassword = {});

  /// The account's address.
  const Jid& Account() const { return mAccount; }

  /// Replaces the password.
  void SetPassword(std::string aPassword) { mPassword = std::move(aPassword); }
  /// The resource to request; empty lets the server choose.
  void SetResource(std::string aResource) { mResource = std::move(aResource); }
  /// Connects to `aHost` (a name or an address) instead of looking the
  /// server up in DNS; `aPort` 0 means the default port. An empty host goes
  /// back to the lookup.
  void SetServer(std::string aHost, int32_t aPort = 0);
  /// Connects through the HTTP proxy at `aHost`:`aPort` (a CONNECT tunnel);
  /// an empty host means no proxy.
  void SetHttpProxy(std::string aHost, int32_t aPort);
  /// How the connection is protected (Tls::kRequired by default).
  void SetTls(Tls aTls) { mTls = aTls; }
  /// Logs in with the legacy jabber:iq:auth exchange (XEP-0078) on a
  /// stream without XMPP 1.0 negotiation, for servers that know nothing
  /// else; off by default.
  void SetLegacyAuth(bool aLegacy) { mLegacy = aLegacy; }
  /// On the legacy road, sends the password itself where the server also
  /// takes a digest of it (over a stream that TLS protects; see Tls::kOff);
  /// off by default.
  void SetPlainPassword(bool aPlain) { mPlainPassword = aPlain; }
  /// Logs in with SASL ANONYMOUS instead of the account's credentials.
  void SetAnonymous(bool aAnonymous) { mAnonymous = aAnonymous; }
  /// The SASL mechanisms allowed, separated by spaces ("SCRAM-SHA-256
  /// PLAIN"); empty allows every mechanism the socket supports. A list
  /// also rules out the legacy login for a server that offers no SASL,
  /// unless SetLegacyAuth asks for that login.
  void SetMechanisms(std::string aMechanisms) { mMechanisms = std::move(aMechanisms); }
  /// The keep-alive: a ping after `aInterval` without anything from the
  /// server, the connection lost when no answer comes within `aTimeout`;
  /// before the session is ready, lost after both without anything from
  /// the server. An interval of 0 turns it off.
  void SetKeepAlive(std::chrono::seconds aInterval, std::chrono::seconds aTimeout);

  /// A PEM file of CA certificates that TLS trusts besides the system's
  /// store (a private or test CA); empty: the system's store only.
  void SetTrustAnchors(std::string aPath) { mTrustAnchors = std::move(aPath); }
  /// The longest the transport may take to connect (name resolution, TCP,
  /// a TLS handshake); 0 keeps the platform's default (30 s).
  void SetConnectTimeout(std::chrono::milliseconds aTimeout) { mConnectTimeout = aTimeout; }
  /// Puts the trust anchors and the connect time-out into the platform's
  /// settings (security.trust_anchors, network.connect_timeout_ms), which
  /// hold for the whole process. Client::Connect calls it; a host that
  /// gives these settings to a socket of its own calls it before Connect.
  void ApplyPlatformSettings() const;

  // imIXmppSocketListener
  IM_DECL_IMIXMPPSOCKETLISTENER

  // imIXmppSocketOptions
  IM_DECL_IMIXMPPSOCKETOPTIONS

 private:
  ~Settings() override;

  Jid mAccount;
  std::string mPassword;
  std::string mResource;
  std::string mServer;
  int32_t mServerPort = 0;
  nsCOMPtr<nsIProxyInfo> mProxy;
  Tls mTls = Tls::kRequired;
  bool mAnonymous = false;
  bool mLegacy = false;
  bool mPlainPassword = false;
  std::string mMechanisms;
  std::chrono::seconds mKeepAliveInterval{60};
  std::chrono::seconds mKeepAliveTimeout{30};
  std::string mTrustAnchors;
  std::chrono::milliseconds mConnectTimeout{0};
};

}  // namespace imclient
