// Proxies that carry the calls on an interface over to another thread: a
// caller elsewhere waits until the call has run there. The manager is the
// service "@mozilla.org/xpcomproxy;1".
#pragma once

#include "nsExport.h"

#include "nsIThread.h"

// The target that means the main thread, whichever thread asks for the
// proxy.
#define NS_PROXY_TO_MAIN_THREAD (reinterpret_cast<nsIEventTarget*>(1))

class nsIProxyObjectManager : public nsISupports {
 public:
  NS_DECLARE_IID("b16351f7-1e05-4136-b67f-1053e81ff52e");

  // Calls wait until they have run on the target; the only kind there is.
  static constexpr int32_t INVOKE_SYNC = 1;
  // A proxy even when the caller is on the target already, who otherwise
  // gets the object itself.
  static constexpr int32_t FORCE_PROXY_CREATION = 4;

  // A proxy for `aObject` under `aIID`, whose calls run on `aTarget`.
  // NS_ERROR_NO_INTERFACE when the object does not answer `aIID`,
  // NS_ERROR_FACTORY_NOT_REGISTERED when no proxy class is known for it,
  // NS_ERROR_INVALID_ARG for a proxy type without INVOKE_SYNC.
  virtual nsresult GetProxyForObject(nsIEventTarget* aTarget, const nsIID& aIID,
                                     nsISupports* aObject, int32_t aProxyType, void** aResult) = 0;
};

constexpr const char* NS_XPCOMPROXY_CONTRACTID = "@mozilla.org/xpcomproxy;1";
constexpr nsCID NS_PROXYOBJECTMANAGER_CID = nsID::Parse("f558072d-e261-4467-b8d5-39de443fd0cd");

// Makes a proxy of one interface for `aObject`, which is the object's
// pointer for that interface as its QueryInterface gave it.
using nsProxyConstructor = nsresult (*)(nsIEventTarget* aTarget, nsISupports* aObject,
                                        void** aResult);

// There is no type information to build proxies from, so the manager
// proxies an interface once its proxy class (see nsProxyObject.h) is
// registered here. A later registration for the same interface replaces
// the earlier.
NS_EXPORT nsresult NS_RegisterProxyClass(const nsIID& aIID, nsProxyConstructor aConstructor);
