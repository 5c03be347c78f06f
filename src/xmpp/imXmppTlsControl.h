// The TLS control of a transport made with a TLS socket type.
#pragma once

#include "nsISocketTransport.h"

// The transport's nsISSLSocketControl; NS_ERROR_NO_INTERFACE when it has
// none (a transport made without a TLS socket type).
nsresult GetTlsControl(nsISocketTransport* aTransport, nsCOMPtr<nsISSLSocketControl>& aControl);
