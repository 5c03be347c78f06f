#include <map>
#include <mutex>
#include <new>

#include "nsIProxyObjectManager.h"
#include "nsPlatformComponents.h"

namespace {

struct ProxyClasses {
  std::mutex mutex;
  std::map<std::string, nsProxyConstructor> byInterface;
};

ProxyClasses& TheProxyClasses() {
  static auto* classes = new ProxyClasses;
  return *classes;
}

nsProxyConstructor ProxyClassOf(const nsIID& aIID) {
  ProxyClasses& classes = TheProxyClasses();
  std::lock_guard lock(classes.mutex);
  auto found = classes.byInterface.find(aIID.ToString());
  return found == classes.byInterface.end() ? nullptr : found->second;
}

// Stateless: the proxy classes are process-wide.
class ProxyObjectManager final : public nsIProxyObjectManager {
 public:
  NS_DECL_ISUPPORTS

  nsresult GetProxyForObject(nsIEventTarget* aTarget, const nsIID& aIID, nsISupports* aObject,
                             int32_t aProxyType, void** aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = nullptr;
    if (!aTarget || !aObject) return NS_ERROR_NULL_POINTER;
    if (!(aProxyType & INVOKE_SYNC)) return NS_ERROR_INVALID_ARG;
    nsCOMPtr<nsIEventTarget> target;
    if (aTarget == NS_PROXY_TO_MAIN_THREAD) {
      nsCOMPtr<nsIThread> mainThread;
      nsresult rv = NS_GetMainThread(getter_AddRefs(mainThread));
      if (NS_FAILED(rv)) return rv;
      target = mainThread;
    } else {
      target = aTarget;
    }
    nsCOMPtr<nsISupports> object;
    nsresult rv = aObject->QueryInterface(aIID, getter_AddRefs(object));
    if (NS_FAILED(rv)) return rv;
    if (!(aProxyType & FORCE_PROXY_CREATION)) {
      PRBool here = PR_FALSE;
      rv = target->IsOnCurrentThread(&here);
      if (NS_FAILED(rv)) return rv;
      if (here) {
        object.forget(reinterpret_cast<nsISupports**>(aResult));
        return NS_OK;
      }
    }
    nsProxyConstructor constructor = ProxyClassOf(aIID);
    if (!constructor) return NS_ERROR_FACTORY_NOT_REGISTERED;
    return constructor(target, object, aResult);
  }

 private:
  ~ProxyObjectManager() = default;
};
NS_IMPL_ISUPPORTS(ProxyObjectManager, nsIProxyObjectManager)

}  // namespace

nsresult NS_RegisterProxyClass(const nsIID& aIID, nsProxyConstructor aConstructor) {
  if (!aConstructor) return NS_ERROR_NULL_POINTER;
  ProxyClasses& classes = TheProxyClasses();
  std::lock_guard lock(classes.mutex);
  classes.byInterface[aIID.ToString()] = aConstructor;
  return NS_OK;
}

nsresult NS_NewProxyObjectManager(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsIProxyObjectManager> manager = new (std::nothrow) ProxyObjectManager;
  if (!manager) return NS_ERROR_OUT_OF_MEMORY;
  return manager->QueryInterface(aIID, aResult);
}
