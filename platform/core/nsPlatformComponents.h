// Constructors of the platform's own components, registered with the
// component manager on its first use.
#pragma once

#include "nsComponentManager.h"

nsresult NS_NewDOMImplementation(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewExpatParser(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewXMLContentSerializer(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewConverterInputStream(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewCryptoHash(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewSocketTransportService(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewInputStreamPump(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewDNSService(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewProxyObjectManager(nsISupports* aOuter, const nsIID& aIID, void** aResult);
nsresult NS_NewTimer(nsISupports* aOuter, const nsIID& aIID, void** aResult);

void NS_RegisterPlatformComponents();
