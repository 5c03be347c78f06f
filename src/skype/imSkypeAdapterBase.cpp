#include "skype/imSkypeAdapterBase.h"

#include "nsComponentManager.h"
#include "nsIProxyObjectManager.h"
#include "skype/imSkypeListenerProxy.h"

imSkypeAdapterBase::imSkypeAdapterBase() : mListener(std::make_shared<imSkypeListenerSlot>()) {
  imSkypeListenerProxy::Register();
}

imSkypeAdapterBase::~imSkypeAdapterBase() { mListener->Set(nullptr); }

nsresult imSkypeAdapterBase::SetListener(imISkypeListener* aListener) {
  nsresult rv = NS_OK;
  nsCOMPtr<nsIProxyObjectManager> manager =
      do_GetService<nsIProxyObjectManager>(NS_XPCOMPROXY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    mListener->Set(nullptr);
    return rv;
  }
  nsCOMPtr<imISkypeListener> proxy;
  rv = manager->GetProxyForObject(
      NS_PROXY_TO_MAIN_THREAD, NS_GET_IID(imISkypeListener), aListener,
      nsIProxyObjectManager::INVOKE_SYNC | nsIProxyObjectManager::FORCE_PROXY_CREATION,
      getter_AddRefs(proxy));
  if (NS_FAILED(rv)) {
    mListener->Set(nullptr);
    return rv;
  }
  mListener->Set(proxy);
  return NS_OK;
}

nsresult imSkypeAdapterBase::NotifyListener(const nsACString& aText) {
  mListener->Notify(aText);
  return NS_OK;
}
