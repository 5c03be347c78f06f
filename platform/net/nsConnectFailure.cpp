#if defined(_WIN32)
#include <winsock2.h>
#endif

#include "nsConnectFailure.h"

#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <cerrno>

#include "nsMainLoopAsio.h"

namespace {

// What the system says of a connection that could not be made when it was
// not the server's refusal; NS_OK for any other failure.
nsresult LocalFailure(const asio::error_code& aError) {
  if (aError.category() != asio::error::get_system_category()) return NS_OK;
  // Asio reports errno's codes, and Winsock's on Windows.
  switch (aError.value()) {
#if defined(_WIN32)
    case WSAEMFILE:
#else
    case EMFILE:
    case ENFILE:
#endif
      return NS_ERROR_NO_DESCRIPTORS;
#if defined(_WIN32)
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
#else
    case ENOBUFS:
    case ENOMEM:
#endif
      return NS_ERROR_OUT_OF_MEMORY;
#if defined(_WIN32)
    case WSAEADDRNOTAVAIL:
    case WSAEADDRINUSE:
#else
    case EADDRNOTAVAIL:
    case EADDRINUSE:
#endif
      return NS_ERROR_NO_LOCAL_ADDRESS;
#if defined(_WIN32)
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
#else
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
#endif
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
    // Asio's connect over a list of addresses reports a socket it could not
    // create as "aborted", which is all it says; nothing else aborts a
    // connection attempt here (Stop has ended the transport before its
    // handler runs). Asking the system for a socket once more tells why.
    asio::ip::tcp::socket again(NS_GetMainLoop());
    again.open(asio::ip::tcp::v4(), cause);
  }
  const nsresult local = LocalFailure(cause);
  return NS_FAILED(local) ? local : NS_ERROR_CONNECTION_REFUSED;
}
