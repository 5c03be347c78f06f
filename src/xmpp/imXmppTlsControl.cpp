#include "xmpp/imXmppTlsControl.h"

nsresult GetTlsControl(nsISocketTransport* aTransport, nsCOMPtr<nsISSLSocketControl>& aControl) {
  if (!aTransport) return NS_ERROR_NOT_INITIALIZED;
  nsCOMPtr<nsISupports> securityInfo;
  nsresult rv = aTransport->GetSecurityInfo(getter_AddRefs(securityInfo));
  if (NS_FAILED(rv)) return rv;
  aControl = do_QueryInterface<nsISSLSocketControl>(securityInfo);
  return aControl ? NS_OK : NS_ERROR_NO_INTERFACE;
}
