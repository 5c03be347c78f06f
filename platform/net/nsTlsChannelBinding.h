// Channel binding data of an OpenSSL session, for nsITlsChannelBinding.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include "nsError.h"

// "tls-exporter" or "tls-server-end-point" of the finished handshake of
// `aSsl`; NS_ERROR_NOT_AVAILABLE where nsITlsChannelBinding says so.
nsresult NS_GetTlsChannelBinding(SSL* aSsl, const std::string& aType, std::string& aData);
