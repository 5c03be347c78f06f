// The table behind IM_ErrorName and IM_ErrorText. A test reads every code
// declared in the public and platform headers and checks that it is here,
// so a new code cannot reach hosts without a name and a meaning.
#include "imErrorNames.h"

#include "imIXmppSocket.h"
#include "imIXmppSocketOptions.h"

namespace {

struct Known {
  nsresult code;
  const char* name;
  const char* meaning;
};

#define KNOWN(code, meaning) \
  { code, #code, meaning }

constexpr Known kKnown[] = {
    KNOWN(NS_OK, "success"),

    // The module's own codes.
    KNOWN(IM_ERROR_PROXY_REFUSED, "the HTTP proxy refused to open a tunnel to the server"),
    KNOWN(IM_ERROR_BAD_DATA, "the server sent data that could not be decoded"),
    KNOWN(IM_ERROR_TLS_FAILED,
          "TLS could not be started (the server did not offer or refused STARTTLS)"),
    KNOWN(IM_ERROR_AUTH_FAILED,
          "authentication failed (wrong user name or password, or no usable mechanism)"),
    KNOWN(IM_ERROR_ALREADY_CONNECTED, "the socket is already connected"),
    KNOWN(IM_ERROR_CONNECT_IN_PROGRESS, "a connection attempt is already running"),
    KNOWN(IM_ERROR_UNEXPECTED_ELEMENT,
          "the server sent a stream error or a reply the negotiation did not expect"),
    KNOWN(IM_ERROR_NOT_A_STREAM, "the server did not open an XMPP stream"),
    KNOWN(IM_ERROR_SESSION_SETUP_FAILED, "the server refused resource binding or the session"),
    KNOWN(IM_ERROR_NOT_CONNECTED, "the socket is not connected"),
    KNOWN(IM_ERROR_NO_MECHANISM, "no usable SASL mechanism"),
    KNOWN(IM_ERROR_CLEARTEXT_PASSWORD,
          "the server would have the password sent unencrypted; nothing was sent"),

    // The platform's general codes.
    KNOWN(NS_ERROR_NOT_IMPLEMENTED, "the operation is not implemented"),
    KNOWN(NS_ERROR_NO_INTERFACE, "the object does not offer the interface asked for"),
    KNOWN(NS_ERROR_NULL_POINTER, "a required argument is null"),
    KNOWN(NS_ERROR_ABORT, "the operation was aborted"),
    KNOWN(NS_ERROR_FAILURE, "the operation failed"),
    KNOWN(NS_ERROR_UNEXPECTED, "an operation failed in a way its caller did not expect"),
    KNOWN(NS_ERROR_OUT_OF_MEMORY, "out of memory"),
    KNOWN(NS_ERROR_INVALID_ARG, "an argument is not valid"),
    KNOWN(NS_ERROR_NO_AGGREGATION, "the component cannot be aggregated"),
    KNOWN(NS_ERROR_NOT_AVAILABLE, "what was asked for is not available"),
    KNOWN(NS_ERROR_FACTORY_NOT_REGISTERED,
          "no component is registered under that ID (is the module loaded?)"),
    KNOWN(NS_ERROR_NOT_INITIALIZED, "the object is not set up yet (not opened, or not connected)"),
    KNOWN(NS_ERROR_ALREADY_INITIALIZED, "the object is already set up (opened)"),
    KNOWN(NS_BASE_STREAM_CLOSED, "the connection is closed"),
    KNOWN(NS_BASE_STREAM_WOULD_BLOCK, "nothing can be read or written without waiting"),

    // Transport progress: status reports, not failures.
    KNOWN(NS_NET_STATUS_RESOLVING_HOST, "looking up the server's address"),
    KNOWN(NS_NET_STATUS_CONNECTED_TO, "connected to the server"),
    KNOWN(NS_NET_STATUS_SENDING_TO, "sending to the server"),
    KNOWN(NS_NET_STATUS_RECEIVING_FROM, "receiving from the server"),
    KNOWN(NS_NET_STATUS_CONNECTING_TO, "connecting to the server"),

    // The network.
    KNOWN(NS_BINDING_ABORTED, "the connection was stopped"),
    KNOWN(NS_ERROR_CONNECTION_REFUSED, "nothing accepts connections at that address and port"),
    KNOWN(NS_ERROR_NET_TIMEOUT, "the server did not answer in time"),
    KNOWN(NS_ERROR_NET_RESET, "the connection was reset or lost"),
    KNOWN(NS_ERROR_NET_INTERRUPT, "the connection ended before the server ended its stream"),
    KNOWN(NS_ERROR_UNKNOWN_HOST, "the server's name could not be resolved"),
    KNOWN(NS_ERROR_UNKNOWN_SOCKET_TYPE, "the transport does not know the socket type asked for"),
    KNOWN(NS_ERROR_UNKNOWN_PROXY_TYPE, "the proxy's type is not supported (only HTTP is)"),
    KNOWN(NS_ERROR_NOT_CONNECTED, "the connection is not up yet"),
    KNOWN(NS_ERROR_DNS_SERVICE_NOT_OFFERED, "the domain says it offers no XMPP service"),
    KNOWN(NS_ERROR_NO_DESCRIPTORS,
          "no file descriptor is left for a new connection (the process's limit, see ulimit -n, "
          "or the system's)"),
    KNOWN(NS_ERROR_NO_LOCAL_ADDRESS, "no local address or port is left to connect from"),
    KNOWN(NS_ERROR_NET_UNREACHABLE, "there is no route to the server's network"),

    // TLS.
    KNOWN(NS_ERROR_TLS_HANDSHAKE_FAILED,
          "the TLS handshake failed (no common protocol or cipher, or a trust anchors file "
          "that cannot be read)"),
    KNOWN(NS_ERROR_TLS_CERT_UNTRUSTED,
          "the server's certificate is not from a trusted authority (see security.trust_anchors)"),
    KNOWN(NS_ERROR_TLS_CERT_EXPIRED, "the server's certificate has expired or is not valid yet"),
    KNOWN(NS_ERROR_TLS_CERT_NAME_MISMATCH,
          "the server's certificate does not name the account's domain"),

    // The XML parser.
    KNOWN(NS_ERROR_XML_NOT_WELL_FORMED, "the server sent XML that is not well-formed"),
    KNOWN(
        NS_ERROR_XML_LIMIT_EXCEEDED,
        "the server sent XML beyond the parser's limits (nesting, attributes or entity expansion)"),
};

#undef KNOWN

const Known* Find(nsresult aCode) {
  for (const Known& known : kKnown) {
    if (known.code == aCode) return &known;
  }
  return nullptr;
}

}  // namespace

const char* IM_ErrorName(nsresult aCode) {
  const Known* known = Find(aCode);
  return known ? known->name : NS_ErrorName(aCode);
}

const char* IM_ErrorText(nsresult aCode) {
  const Known* known = Find(aCode);
  return known ? known->meaning : nullptr;
}
