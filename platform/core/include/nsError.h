/// @file
/// Result codes shared by every component: NS_OK is 0, failures have the
/// severity bit set and read as negative numbers.
#pragma once

#include "nsExport.h"

#include <cstdint>

/// The result of every operation: NS_OK (0) or another success code, or a
/// failure code with the severity bit set.
using nsresult = uint32_t;

/// True for a failure code.
constexpr bool NS_FAILED(nsresult rv) { return (rv & 0x80000000u) != 0; }
/// True for NS_OK and the other success codes.
constexpr bool NS_SUCCEEDED(nsresult rv) { return !NS_FAILED(rv); }

constexpr nsresult NS_OK = 0;  ///< Success.

constexpr nsresult NS_ERROR_NOT_IMPLEMENTED = 0x80004001;  ///< The operation is not implemented.
/// The object does not answer that interface.
constexpr nsresult NS_ERROR_NO_INTERFACE = 0x80004002;
constexpr nsresult NS_ERROR_NULL_POINTER = 0x80004003;   ///< A required argument is null.
constexpr nsresult NS_ERROR_ABORT = 0x80004004;          ///< The operation was aborted.
constexpr nsresult NS_ERROR_FAILURE = 0x80004005;        ///< The operation failed.
constexpr nsresult NS_ERROR_UNEXPECTED = 0x8000FFFF;     ///< A failure the caller could not expect.
constexpr nsresult NS_ERROR_OUT_OF_MEMORY = 0x8007000E;  ///< Out of memory.
constexpr nsresult NS_ERROR_INVALID_ARG = 0x80070057;    ///< An argument is not valid.
/// A value that cannot be used, such as text that XML cannot carry. An alias
/// of NS_ERROR_INVALID_ARG, as on the platform it stands in for: the two are
/// one code, and NS_ErrorName gives the latter's name.
constexpr nsresult NS_ERROR_ILLEGAL_VALUE = NS_ERROR_INVALID_ARG;
constexpr nsresult NS_ERROR_NO_AGGREGATION = 0x80040110;  ///< The component cannot be aggregated.
constexpr nsresult NS_ERROR_NOT_AVAILABLE = 0x80040111;   ///< What was asked for is not available.
constexpr nsresult NS_ERROR_FACTORY_NOT_REGISTERED = 0x80040154;  ///< No component under that ID.
constexpr nsresult NS_ERROR_NOT_INITIALIZED = 0xC1F30001;         ///< The object is not set up yet.
constexpr nsresult NS_ERROR_ALREADY_INITIALIZED = 0xC1F30002;     ///< The object is already set up.

constexpr nsresult NS_BASE_STREAM_CLOSED = 0x80470002;  ///< The stream (or connection) is closed.
/// Nothing to read or write without waiting.
constexpr nsresult NS_BASE_STREAM_WOULD_BLOCK = 0x80470007;

// Status codes a transport reports to its event sink; they are not failures.
constexpr nsresult NS_NET_STATUS_RESOLVING_HOST = 0x804B0003;  ///< Looking up the host.
constexpr nsresult NS_NET_STATUS_CONNECTED_TO = 0x804B0004;    ///< Connected.
constexpr nsresult NS_NET_STATUS_SENDING_TO = 0x804B0005;      ///< Sending.
constexpr nsresult NS_NET_STATUS_RECEIVING_FROM = 0x804B0006;  ///< Receiving.
constexpr nsresult NS_NET_STATUS_CONNECTING_TO = 0x804B0007;   ///< Connecting.

// Network failures a transport stops with.
constexpr nsresult NS_BINDING_ABORTED = 0x804B0002;  ///< The connection was stopped.
/// Nothing accepts connections there.
constexpr nsresult NS_ERROR_CONNECTION_REFUSED = 0x804B000D;
constexpr nsresult NS_ERROR_NET_TIMEOUT = 0x804B000E;  ///< No answer in time.
constexpr nsresult NS_ERROR_NET_RESET = 0x804B0014;    ///< The connection was reset or lost.
/// The connection ended before the protocol on it had ended.
constexpr nsresult NS_ERROR_NET_INTERRUPT = 0x804B0047;
constexpr nsresult NS_ERROR_UNKNOWN_HOST = 0x804B001E;  ///< The host name could not be resolved.
/// A socket transport asked for a socket type it does not know.
constexpr nsresult NS_ERROR_UNKNOWN_SOCKET_TYPE = 0x804B0033;
/// A socket transport given a proxy other than "http" (which its owner
/// tunnels through itself): SOCKS and the like are not supported, so the
/// transport stops with this instead of connecting directly.
constexpr nsresult NS_ERROR_UNKNOWN_PROXY_TYPE = 0x804B0034;
/// The connection is not up (yet), for operations that need it.
constexpr nsresult NS_ERROR_NOT_CONNECTED = 0x804B000C;
/// A service lookup whose only target is ".": the domain says it does not
/// offer the service.
constexpr nsresult NS_ERROR_DNS_SERVICE_NOT_OFFERED = 0x804B0050;
/// No file descriptor is left for a new socket: the process's limit
/// (RLIMIT_NOFILE) or the system's is reached.
constexpr nsresult NS_ERROR_NO_DESCRIPTORS = 0x804B0051;
/// No local address or port is left to connect from.
constexpr nsresult NS_ERROR_NO_LOCAL_ADDRESS = 0x804B0052;
/// There is no route to the server's network or host.
constexpr nsresult NS_ERROR_NET_UNREACHABLE = 0x804B0053;

/// TLS failures a transport stops with. The certificate codes say why the
/// server's certificate was refused; every other failure of the handshake
/// (no common protocol version or cipher, a broken or refused handshake, a
/// trust anchors file that cannot be read) is NS_ERROR_TLS_HANDSHAKE_FAILED.
constexpr nsresult NS_ERROR_TLS_HANDSHAKE_FAILED = 0x805A0001;
/// No chain to a trusted anchor: unknown issuer, self-signed.
constexpr nsresult NS_ERROR_TLS_CERT_UNTRUSTED = 0x805A0002;
/// A certificate of the chain has expired or is not valid yet.
constexpr nsresult NS_ERROR_TLS_CERT_EXPIRED = 0x805A0003;
/// The certificate does not name the expected server.
constexpr nsresult NS_ERROR_TLS_CERT_NAME_MISMATCH = 0x805A0004;

// The XML parser's own failures.
constexpr nsresult NS_ERROR_XML_NOT_WELL_FORMED = 0x804E0001;  ///< The XML is not well-formed.
/// The XML goes past the parser's limits.
constexpr nsresult NS_ERROR_XML_LIMIT_EXCEEDED = 0x804E0002;

/// The name of a platform code ("NS_ERROR_FAILURE"), or null for a code the
/// platform does not define.
NS_EXPORT const char* NS_ErrorName(nsresult rv);
