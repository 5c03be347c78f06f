/// @file
/// What an owner may ask of the socket beyond its original behaviour. The
/// socket looks for this interface on the owner's listener (QueryInterface)
/// when a connection starts; a listener that does not answer it gets exactly
/// the original behaviour, bytes and choices. Like the listener's own
/// settings, each answer is asked for at the moment it is needed, and a
/// failing question ends the step that asked it with that failure.
#pragma once

#include "nsISupports.h"
#include "nsString.h"

/// The extensions an owner asks for, answered by its listener.
class imIXmppSocketOptions : public nsISupports {
 public:
  NS_DECLARE_IID("5f0c7c4e-2b1d-4d39-9a0e-6d1f3b7e8a21");

  /// The SASL mechanisms the owner allows, as names separated by spaces
  /// ("SCRAM-SHA-256-PLUS SCRAM-SHA-256 PLAIN"); empty allows every mechanism
  /// the socket supports. Among the offered and allowed ones the socket
  /// takes the strongest, in the order of IM_SASL_MECHANISMS; ANONYMOUS,
  /// and only it, when the listener asks for anonymous login. A SCRAM
  /// mechanism with channel binding (-PLUS) is taken only over TLS, bound
  /// with the strongest type the server lists (XEP-0440) of "tls-exporter",
  /// "tls-server-end-point" and "tls-unique", or with "tls-unique" where it
  /// lists none. When none is left the negotiation ends with
  /// IM_ERROR_NO_MECHANISM; the observer has seen the offer in the stream
  /// features. A list that names mechanisms also keeps the socket off the
  /// legacy login (jabber:iq:auth) that a server would lead it to by
  /// offering no SASL or by a root without XMPP 1.0's version: that too
  /// ends with IM_ERROR_NO_MECHANISM. An owner whose GetUseXmpp10 is false
  /// chose that login itself and takes it.
  virtual nsresult GetSaslMechanisms(nsACString& aMechanisms) = 0;

  /// On a failed connection, go on with the next server: every record of
  /// the service lookup in priority and weight order (RFC 2782), the first
  /// being the one the original behaviour connects to, each server once
  /// however many records name it (host in any case, port and kind), and
  /// 16 servers at the most, however many the answer has; every address of
  /// each host with IPv6 and IPv4 taking turns (RFC 8305), and, when the
  /// domain publishes no record, the domain itself on the default port. A
  /// connection counts as failed when its transport stops before it is up
  /// (for a direct-TLS server: before the TLS handshake is done); once it
  /// is up, nothing else is tried. Only the last failure is reported (an
  /// imIXmppSocketDetailObserver hears which server it came from). A
  /// lookup whose only target is "." still ends with
  /// NS_ERROR_DNS_SERVICE_NOT_OFFERED. Asked at Connect, also with a
  /// configured server (whose addresses are then tried in turn).
  virtual nsresult GetTryEveryServer(PRBool* aResult) = 0;

  /// Also look up the direct-TLS service ("xmpps-client" over "tcp",
  /// XEP-0368) and mix its records with the others by priority and weight,
  /// as one set. A direct-TLS server is spoken to with TLS from the first
  /// byte whatever GetUseSSL says, the server name indication and the
  /// certificate check naming the domain, ALPN offering "xmpp-client", and
  /// never with STARTTLS; GetUseTLS is satisfied by it. Without
  /// GetTryEveryServer only the first server of the mixed set is tried.
  /// "." for "xmpps-client" with no "xmpp-client" record ends with
  /// NS_ERROR_DNS_SERVICE_NOT_OFFERED rather than trying the domain itself,
  /// as XEP-0368 asks. Asked at Connect when no server is configured.
  virtual nsresult GetUseDirectTls(PRBool* aResult) = 0;

  /// Seconds without anything from the server after which the socket asks
  /// whether the server is still there; 0 turns the keep-alive off. Asked
  /// when the connection is up and again once the session is ready, before
  /// OnReady. Until the session is ready nothing may be asked of the
  /// server: a server (or the proxy before it) that sends nothing for this
  /// interval and the timeout together then ends the connection with
  /// OnError(NS_ERROR_NET_TIMEOUT) and the disconnect. The question is an XMPP
  /// ping (XEP-0199),
  /// `<iq type="get" id="ping_N"><ping xmlns="urn:xmpp:ping"/></iq>`,
  /// which the observer hears of in OnElementSent as the socket's own
  /// (aFromSend false). Its answer, a result or an error from a server
  /// without pings, reaches OnElementReceived like every element and needs
  /// nothing of the owner; ids beginning with "ping_" are the socket's, so
  /// the owner does not use them for its own iq stanzas. The transport is
  /// asked for TCP keep-alive as well.
  virtual nsresult GetKeepAliveInterval(uint32_t* aSeconds) = 0;
  /// Seconds to wait after a ping for anything at all from the server (any
  /// stanza counts, not only the ping's answer) before the connection
  /// counts as lost: OnError(NS_ERROR_NET_TIMEOUT), then the disconnect,
  /// as for any failure on a live connection. 0 waits as long as the
  /// interval. Asked right after the interval, when that is not 0.
  virtual nsresult GetKeepAliveTimeout(uint32_t* aSeconds) = 0;
};

/// Declares every operation of imIXmppSocketOptions in a class that
/// implements them.
#define IM_DECL_IMIXMPPSOCKETOPTIONS                            \
  nsresult GetSaslMechanisms(nsACString& aMechanisms) override; \
  nsresult GetTryEveryServer(PRBool* aResult) override;         \
  nsresult GetUseDirectTls(PRBool* aResult) override;           \
  nsresult GetKeepAliveInterval(uint32_t* aSeconds) override;   \
  nsresult GetKeepAliveTimeout(uint32_t* aSeconds) override;

/// The SASL mechanisms the socket supports for a login with a password,
/// strongest first: its order of preference with imIXmppSocketOptions.
constexpr char IM_SASL_MECHANISMS[] =
    "SCRAM-SHA-512-PLUS SCRAM-SHA-256-PLUS SCRAM-SHA-1-PLUS SCRAM-SHA-512 SCRAM-SHA-256 "
    "SCRAM-SHA-1 DIGEST-MD5 PLAIN";

/// No offered SASL mechanism is one the owner allows and the socket supports.
/// Only with imIXmppSocketOptions: the original contract reports this as
/// IM_ERROR_AUTH_FAILED.
constexpr nsresult IM_ERROR_NO_MECHANISM = 0x807B0010;
