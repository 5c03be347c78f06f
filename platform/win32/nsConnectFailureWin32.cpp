// net's nsConnectFailure.h on Windows builds, where Asio reports Winsock's
// error codes rather than errno's.
#include <winsock2.h>

#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>

#include "nsConnectFailure.h"
#include "nsMainLoopAsio.h"

namespace {

// What the system says of a connection that could not be made when it was
// not the server's refusal; NS_OK for any other failure.
nsresult LocalFailure(const asio::error_code& aError) {
  if (aError.category() != asio::error::get_system_category()) return NS_OK;
  switch (aError.value()) {
    case WSAEMFILE:
      return NS_ERROR_NO_DESCRIPTORS;
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
      return NS_ERROR_OUT_OF_MEMORY;
    case WSAEADDRNOTAVAIL:
    case WSAEADDRINUSE:
      return NS_ERROR_NO_LOCAL_ADDRESS;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
      return NS_ERROR_NET_UNREACHABLE;
    default:
      return NS_OK;
  }
}

}  // namespace

nsresult NS_ConnectFailure(const asio::error_code& aError) {
  if (aError == asio::error::timed_out) return NS_ERROR_NET_TIMEOUT;
  asio::error_code cause = aError;
  if (aError == asio::error::operation_aborted) {
    // As on Linux: Asio's connect over a list of addresses reports a socket
    // it could not create as "aborted"; asking for a socket once more tells
    // why.
    asio::ip::tcp::socket again(NS_GetMainLoop());
    again.open(asio::ip::tcp::v4(), cause);
  }
  const nsresult local = LocalFailure(cause);
  return NS_FAILED(local) ? local : NS_ERROR_CONNECTION_REFUSED;
}
