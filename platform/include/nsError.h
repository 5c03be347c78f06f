// Result codes shared by every component: NS_OK is 0, failures have the
// severity bit set and read as negative numbers.
#pragma once

#include <cstdint>

using nsresult = uint32_t;

constexpr bool NS_FAILED(nsresult rv) { return (rv & 0x80000000u) != 0; }
constexpr bool NS_SUCCEEDED(nsresult rv) { return !NS_FAILED(rv); }

constexpr nsresult NS_OK = 0;

constexpr nsresult NS_ERROR_NOT_IMPLEMENTED = 0x80004001;
constexpr nsresult NS_ERROR_NO_INTERFACE = 0x80004002;
constexpr nsresult NS_ERROR_NULL_POINTER = 0x80004003;
constexpr nsresult NS_ERROR_ABORT = 0x80004004;
constexpr nsresult NS_ERROR_FAILURE = 0x80004005;
constexpr nsresult NS_ERROR_UNEXPECTED = 0x8000FFFF;
constexpr nsresult NS_ERROR_OUT_OF_MEMORY = 0x8007000E;
constexpr nsresult NS_ERROR_INVALID_ARG = 0x80070057;
constexpr nsresult NS_ERROR_NO_AGGREGATION = 0x80040110;
constexpr nsresult NS_ERROR_FACTORY_NOT_REGISTERED = 0x80040154;
constexpr nsresult NS_ERROR_NOT_INITIALIZED = 0xC1F30001;
constexpr nsresult NS_ERROR_ALREADY_INITIALIZED = 0xC1F30002;

constexpr nsresult NS_BASE_STREAM_CLOSED = 0x80470002;
constexpr nsresult NS_BASE_STREAM_WOULD_BLOCK = 0x80470007;

// Status codes a transport reports to its event sink; they are not failures.
constexpr nsresult NS_NET_STATUS_RESOLVING_HOST = 0x804B0003;
constexpr nsresult NS_NET_STATUS_CONNECTED_TO = 0x804B0004;
constexpr nsresult NS_NET_STATUS_SENDING_TO = 0x804B0005;
constexpr nsresult NS_NET_STATUS_RECEIVING_FROM = 0x804B0006;
constexpr nsresult NS_NET_STATUS_CONNECTING_TO = 0x804B0007;

// Network failures a transport stops with.
constexpr nsresult NS_BINDING_ABORTED = 0x804B0002;
constexpr nsresult NS_ERROR_CONNECTION_REFUSED = 0x804B000D;
constexpr nsresult NS_ERROR_NET_TIMEOUT = 0x804B000E;
constexpr nsresult NS_ERROR_NET_RESET = 0x804B0014;
constexpr nsresult NS_ERROR_UNKNOWN_HOST = 0x804B001E;

// The XML parser's own failures.
constexpr nsresult NS_ERROR_XML_NOT_WELL_FORMED = 0x804E0001;
constexpr nsresult NS_ERROR_XML_LIMIT_EXCEEDED = 0x804E0002;

// The name of a platform code ("NS_ERROR_FAILURE"), or null for a code the
// platform does not define.
const char* NS_ErrorName(nsresult rv);
