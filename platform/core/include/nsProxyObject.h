// The base of a proxy class: one per proxied interface, whose operations
// each pass their call to Invoke. It keeps the real object, which it calls
// and releases on the target's thread only, and a reference count that any
// thread may change.
#pragma once

#include "nsExport.h"

#include <atomic>
#include <functional>
#include <new>

#include "nsIProxyObjectManager.h"

// Runs `aCall` on `aTarget`'s thread and waits until it has returned there;
// on that thread itself it runs at once. Gives the call's result, or the
// failure to dispatch it.
NS_EXPORT nsresult NS_InvokeSync(nsIEventTarget* aTarget, const std::function<nsresult()>& aCall);

// Drops a reference on `aTarget`'s thread: at once when that is the calling
// thread, otherwise through an event.
NS_EXPORT void NS_ReleaseOnTarget(nsIEventTarget* aTarget, nsISupports* aObject);

// The target must be an event target that any thread may reference, as the
// main thread is.
template <class Interface>
class nsProxyObject : public Interface {
 public:
  using ProxiedInterface = Interface;

  nsProxyObject(nsIEventTarget* aTarget, Interface* aObject) : mTarget(aTarget), mObject(aObject) {
    mObject->AddRef();
  }

  nsresult QueryInterface(const nsIID& aIID, void** aResult) override {
    return NS_TableQueryInterface<Interface>(this, aIID, aResult);
  }
  uint32_t AddRef() override { return ++mRefCnt; }
  uint32_t Release() override {
    const uint32_t count = --mRefCnt;
    if (count == 0) delete this;
    return count;
  }

 protected:
  virtual ~nsProxyObject() { NS_ReleaseOnTarget(mTarget, mObject); }

  nsresult Invoke(const std::function<nsresult(Interface*)>& aCall) {
    return NS_InvokeSync(mTarget, [&] { return aCall(mObject); });
  }

 private:
  nsCOMPtr<nsIEventTarget> mTarget;
  Interface* mObject;
  std::atomic<uint32_t> mRefCnt{0};
};

// The constructor to register for a proxy class.
template <class Proxy>
nsresult NS_NewProxyObject(nsIEventTarget* aTarget, nsISupports* aObject, void** aResult) {
  using Interface = typename Proxy::ProxiedInterface;
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  auto* proxy = new (std::nothrow) Proxy(aTarget, static_cast<Interface*>(aObject));
  if (!proxy) return NS_ERROR_OUT_OF_MEMORY;
  proxy->AddRef();
  *aResult = static_cast<Interface*>(proxy);
  return NS_OK;
}
