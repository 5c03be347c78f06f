#include "skype/imSkypeListenerProxy.h"

#include <mutex>

nsresult imSkypeListenerProxy::OnMessage(const nsACString& aText) {
  return Invoke([&](imISkypeListener* aListener) { return aListener->OnMessage(aText); });
}

void imSkypeListenerProxy::Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    NS_RegisterProxyClass(NS_GET_IID(imISkypeListener), NS_NewProxyObject<imSkypeListenerProxy>);
  });
}
