#include "nsPlatformComponents.h"

#include "nsIContentSerializer.h"
#include "nsICryptoHash.h"
#include "nsIDNSService.h"
#include "nsIDOMDocument.h"
#include "nsIParser.h"
#include "nsIProxyObjectManager.h"
#include "nsIRequest.h"
#include "nsISocketTransport.h"
#include "nsIStreams.h"
#include "nsITimer.h"

namespace {
constexpr nsCID kContentSerializerCID = nsID::Parse("9d40fe4a-07e3-4dcb-a737-7cd9725dfeb1");
constexpr nsCID kConverterInputStreamCID = nsID::Parse("7a3b9942-6613-4358-b9b3-bff97c33a002");
constexpr nsCID kCryptoHashCID = nsID::Parse("9d7f7fba-f6b5-43e3-8dbe-54c0197b2f9b");
constexpr nsCID kDNSServiceCID = nsID::Parse("13b8c5ed-0503-4cbf-af69-e76a2e17f39d");
constexpr nsCID kTimerCID = nsID::Parse("0951e7c2-749f-4c78-9e12-7928efe3d0dc");
}  // namespace

void NS_RegisterPlatformComponents() {
  NS_RegisterComponent(NS_DOM_IMPLEMENTATION_CID, nullptr, NS_NewDOMImplementation);
  NS_RegisterComponent(NS_PARSER_CID, nullptr, NS_NewExpatParser);
  NS_RegisterComponent(kContentSerializerCID, NS_CONTENTSERIALIZER_XML_CONTRACTID,
                       NS_NewXMLContentSerializer);
  NS_RegisterComponent(kConverterInputStreamCID, NS_CONVERTERINPUTSTREAM_CONTRACTID,
                       NS_NewConverterInputStream);
  NS_RegisterComponent(kCryptoHashCID, NS_CRYPTO_HASH_CONTRACTID, NS_NewCryptoHash);
  NS_RegisterComponent(NS_SOCKETTRANSPORTSERVICE_CID, nullptr, NS_NewSocketTransportService);
  NS_RegisterComponent(NS_INPUTSTREAMPUMP_CID, nullptr, NS_NewInputStreamPump);
  NS_RegisterComponent(kDNSServiceCID, NS_DNSSERVICE_CONTRACTID, NS_NewDNSService);
  NS_RegisterComponent(NS_PROXYOBJECTMANAGER_CID, NS_XPCOMPROXY_CONTRACTID,
                       NS_NewProxyObjectManager);
  NS_RegisterComponent(kTimerCID, NS_TIMER_CONTRACTID, NS_NewTimer);
}
