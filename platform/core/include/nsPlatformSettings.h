/// @file
/// The platform's own settings: named strings that the host (or a test) sets
/// and that platform services read each time they need them. Safe from any
/// thread.
///
/// Settings:
///   network.dns.server      the DNS server for service lookups, as
///                           "address:port" ("127.0.0.1:5353", "[::1]:5353"),
///                           several separated by ","; unset or empty: the
///                           system's resolver configuration
///                           (/etc/resolv.conf).
///   network.dns.timeout_ms  the longest a service lookup may take, in
///                           milliseconds, before it fails with
///                           NS_ERROR_NET_TIMEOUT; unset, empty or not a
///                           positive number: 10000.
///   network.connect_timeout_ms
///                           the longest a socket transport may take to get
///                           its connection up (name resolution, TCP connect
///                           and, for TLS from the first byte, the handshake),
///                           a StartTLS handshake, or the delivery of what was
///                           written before its streams were closed, in
///                           milliseconds; past it the transport stops with
///                           NS_ERROR_NET_TIMEOUT. Unset, empty or not a
///                           positive number: 30000.
///   network.raise_descriptor_limit
///                           "false" keeps the process's soft limit on open
///                           descriptors as it is; otherwise the first socket
///                           transport service made raises it to the hard
///                           limit, once per process, so that the process can
///                           hold as many connections as it is allowed. A
///                           host that waits on its own descriptors with
///                           select() (which cannot take descriptors past
///                           1023) sets "false" before it first connects.
///   security.trust_anchors  the path of a PEM file of CA certificates that TLS
///                           trusts in addition to the system's store (a
///                           private or test CA); read each time a transport
///                           starts TLS. Unset or empty: the system's store
///                           only. A file that cannot be read fails the TLS
///                           handshake (NS_ERROR_TLS_HANDSHAKE_FAILED).
///   xmpp.allow_cleartext_password
///                           "true" lets an XMPP login send the password as
///                           it is (SASL PLAIN, the legacy password) over a
///                           stream that TLS does not protect; otherwise
///                           such a login ends with
///                           IM_ERROR_CLEARTEXT_PASSWORD before anything is
///                           sent. Read at each login.
///   xmpp.max_stanza_bytes   the most bytes of UTF-8 that the XML parser takes
///                           for one child of the document's root element (a
///                           stanza), counted from the end of the last text or
///                           markup at the top level; one byte more ends the
///                           parse with NS_ERROR_XML_LIMIT_EXCEEDED. Read when
///                           a parser is created. Unset, empty or not a
///                           positive number: 16777216 (16 MiB).
///   xmpp.parser_idle_ms     how long, in milliseconds, an XML parser between
///                           two children of the root element, with all it
///                           was given read, waits for more text before it
///                           frees its parsing state (Expat's parser and
///                           buffers); the next text starts a new one where
///                           the old one stood, which the parser's sink
///                           cannot tell. 0: at once, after every Parse that
///                           ends there. Read when a parser is created.
///                           Unset, empty or not a number: 5000.
#pragma once

#include "nsExport.h"

#include <string>

/// Sets `aName` to `aValue`; see the list of settings above.
NS_EXPORT void NS_SetPlatformSetting(const char* aName, const std::string& aValue);

/// The value of `aName`, or `aDefault` when it was never set (or was cleared).
NS_EXPORT std::string NS_GetPlatformSetting(const char* aName, const std::string& aDefault);

/// Removes `aName`, so that readers see their default again.
NS_EXPORT void NS_ClearPlatformSetting(const char* aName);
