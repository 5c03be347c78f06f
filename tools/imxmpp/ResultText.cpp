#include "ResultText.h"

#include <cstdio>

#include "imIXmppSocket.h"
#include "imIXmppSocketOptions.h"

namespace {
struct Known {
  nsresult code;
  const char* name;
  const char* meaning;
};

constexpr Known kKnown[] = {
    {IM_ERROR_PROXY_REFUSED, "IM_ERROR_PROXY_REFUSED", "the HTTP proxy refused the tunnel"},
    {IM_ERROR_BAD_DATA, "IM_ERROR_BAD_DATA", "the server sent data that could not be decoded"},
    {IM_ERROR_TLS_FAILED, "IM_ERROR_TLS_FAILED",
     "TLS could not be started (the server did not offer or refused STARTTLS)"},
    {IM_ERROR_AUTH_FAILED, "IM_ERROR_AUTH_FAILED",
     "authentication failed (wrong user name or password, or the server could not prove that it "
     "knows them)"},
    {IM_ERROR_NO_MECHANISM, "IM_ERROR_NO_MECHANISM", "no usable SASL mechanism"},
    {IM_ERROR_ALREADY_CONNECTED, "IM_ERROR_ALREADY_CONNECTED", "the socket is already connected"},
    {IM_ERROR_CONNECT_IN_PROGRESS, "IM_ERROR_CONNECT_IN_PROGRESS",
     "a connection attempt is already running"},
    {IM_ERROR_UNEXPECTED_ELEMENT, "IM_ERROR_UNEXPECTED_ELEMENT",
     "the server sent a stream error or an unexpected reply"},
    {IM_ERROR_NOT_A_STREAM, "IM_ERROR_NOT_A_STREAM", "the server did not open an XMPP stream"},
    {IM_ERROR_SESSION_SETUP_FAILED, "IM_ERROR_SESSION_SETUP_FAILED",
     "the server refused resource binding or the session"},
    {IM_ERROR_NOT_CONNECTED, "IM_ERROR_NOT_CONNECTED", "the socket is not connected"},
    {NS_ERROR_CONNECTION_REFUSED, nullptr, "nothing accepts connections at that address and port"},
    {NS_ERROR_NET_TIMEOUT, nullptr, "the server did not answer in time"},
    {NS_ERROR_NET_RESET, nullptr, "the connection was reset"},
    {NS_ERROR_UNKNOWN_HOST, nullptr, "the server's name could not be resolved"},
    {NS_ERROR_TLS_CERT_UNTRUSTED, nullptr,
     "the server's certificate is not from a trusted authority (see --ca-file)"},
    {NS_ERROR_TLS_CERT_EXPIRED, nullptr,
     "the server's certificate has expired or is not yet valid"},
    {NS_ERROR_TLS_CERT_NAME_MISMATCH, nullptr,
     "the server's certificate does not name the account's domain"},
    {NS_ERROR_TLS_HANDSHAKE_FAILED, nullptr, "the TLS handshake failed"},
    {NS_ERROR_XML_NOT_WELL_FORMED, nullptr, "the server sent malformed XML"},
    {NS_ERROR_XML_LIMIT_EXCEEDED, nullptr,
     "the server sent XML nested too deep or with too many attributes"},
    {NS_BASE_STREAM_CLOSED, nullptr, "the connection is closed"},
};
}  // namespace

std::string DescribeResult(nsresult aCode) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", aCode);
  const char* name = NS_ErrorName(aCode);
  const char* meaning = nullptr;
  for (const Known& known : kKnown) {
    if (known.code == aCode) {
      if (known.name) name = known.name;
      meaning = known.meaning;
      break;
    }
  }
  std::string text = name ? std::string(name) + " (" + hex + ")" : std::string(hex);
  if (meaning) text += std::string(": ") + meaning;
  return text;
}
