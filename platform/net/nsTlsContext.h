// The client TLS configuration every TLS session of a transport is made
// from.
#pragma once

#include <openssl/ssl.h>

#include "nsError.h"

// The client context: TLS 1.2 at least, the server's certificate verified
// against the system's trust store plus the anchors named by the setting
// "security.trust_anchors". It is shared, made again only when the setting
// or the anchors file changes; the caller frees the reference it gets.
// NS_ERROR_TLS_HANDSHAKE_FAILED when it cannot be made (the anchors file
// cannot be read, for instance).
nsresult NS_NewTlsClientContext(SSL_CTX** aResult);
