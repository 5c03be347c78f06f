// The module's entry point and its description: the components it offers,
// their class IDs, contract IDs and constructors.
#include <new>

#include "nsIModule.h"
#include "skype/imSkypeAdapter.h"

// Whether the module carries the XMPP socket: wherever the platform has its
// socket transport. A build without it (IM_MODULE_XMPP_SOCKET set to 0)
// offers the Skype adapter alone, and the socket's contract ID stays
// unknown to the host.
#ifndef IM_MODULE_XMPP_SOCKET
#define IM_MODULE_XMPP_SOCKET 1
#endif

#if IM_MODULE_XMPP_SOCKET
#include "xmpp/imXmppSocket.h"
#endif

namespace {

nsresult ConstructModule(nsIModule*) { return NS_OK; }

// The constructor behind every component's factory: a new object, handed
// out under the interface asked for (or destroyed again when it does not
// answer it).
template <class Component>
nsresult ConstructComponent(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  auto* component = new (std::nothrow) Component;
  if (!component) return NS_ERROR_OUT_OF_MEMORY;
  component->AddRef();
  nsresult rv = component->QueryInterface(aIID, aResult);
  component->Release();
  return rv;
}

const nsModuleComponentInfo kComponents[] = {
    {"Simple Skype adapter", IM_SKYPEADAPTER_CID, IM_SKYPEADAPTER_CONTRACTID,
     ConstructComponent<imSkypeAdapter>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
#if IM_MODULE_XMPP_SOCKET
    {"XMPP socket implementation", IM_XMPPSOCKET_CID, IM_XMPPSOCKET_CONTRACTID,
     ConstructComponent<imXmppSocket>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
#endif
};

const nsModuleInfo kModuleInfo = {
    NS_MODULEINFO_VERSION, "imservice", kComponents, sizeof kComponents / sizeof kComponents[0],
    ConstructModule,       nullptr,
};

}  // namespace

extern "C" NS_EXPORT nsresult NSGetModule(nsIComponentManager*, nsIFile*, nsIModule** aResult) {
  return NS_NewGenericModule2(&kModuleInfo, aResult);
}
