#include <dlfcn.h>

#include "nsIModule.h"

namespace {

// The factory of one component: its constructor, behind nsIFactory.
class GenericFactory final : public nsIFactory {
 public:
  explicit GenericFactory(nsFactoryConstructor aConstructor) : mConstructor(aConstructor) {}
  NS_DECL_ISUPPORTS
  nsresult CreateInstance(nsISupports* aOuter, const nsIID& aIID, void** aResult) override {
    return mConstructor(aOuter, aIID, aResult);
  }
  nsresult LockFactory(PRBool) override { return NS_OK; }

 private:
  ~GenericFactory() override = default;
  nsFactoryConstructor mConstructor;
};
NS_IMPL_ISUPPORTS(GenericFactory, nsIFactory)

class GenericModule final : public nsIModule {
 public:
  explicit GenericModule(const nsModuleInfo* aInfo) : mInfo(aInfo) {}
  NS_DECL_ISUPPORTS

  nsresult GetClassObject(nsIComponentManager*, const nsCID& aClass, const nsIID& aIID,
                          void** aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = nullptr;
    for (uint32_t i = 0; i < mInfo->mCount; ++i) {
      const nsModuleComponentInfo& component = mInfo->mComponents[i];
      if (component.mCID.Equals(aClass) && component.mConstructor) {
        nsCOMPtr<nsIFactory> factory = new GenericFactory(component.mConstructor);
        return factory->QueryInterface(aIID, aResult);
      }
    }
    return NS_ERROR_FACTORY_NOT_REGISTERED;
  }

  nsresult RegisterSelf(nsIComponentManager*, nsIFile*, const char*, const char*) override {
    for (uint32_t i = 0; i < mInfo->mCount; ++i) {
      const nsModuleComponentInfo& component = mInfo->mComponents[i];
      nsresult rv =
          NS_RegisterComponent(component.mCID, component.mContractID, component.mConstructor);
      if (NS_FAILED(rv)) return rv;
    }
    return NS_OK;
  }

  nsresult UnregisterSelf(nsIComponentManager*, nsIFile*, const char*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }

  nsresult CanUnload(nsIComponentManager*, PRBool* aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = PR_FALSE;
    return NS_OK;
  }

 private:
  ~GenericModule() override {
    if (mInfo->mDtor) mInfo->mDtor(this);
  }
  const nsModuleInfo* mInfo;
};
NS_IMPL_ISUPPORTS(GenericModule, nsIModule)

}  // namespace

nsresult NS_NewGenericModule2(const nsModuleInfo* aInfo, nsIModule** aResult) {
  if (!aInfo || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aInfo->mVersion != NS_MODULEINFO_VERSION) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIModule> module = new GenericModule(aInfo);
  if (aInfo->mCtor) {
    nsresult rv = aInfo->mCtor(module);
    if (NS_FAILED(rv)) return rv;
  }
  module.forget(aResult);
  return NS_OK;
}

nsresult NS_LoadModule(const char* aPath) {
  if (!aPath) return NS_ERROR_NULL_POINTER;
  // The library stays loaded for the life of the process: its components
  // may be in use anywhere.
  void* library = dlopen(aPath, RTLD_NOW | RTLD_LOCAL);
  if (!library) return NS_ERROR_FAILURE;
  auto getModule = reinterpret_cast<nsGetModuleProc>(dlsym(library, "NSGetModule"));
  if (!getModule) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIModule> module;
  nsresult rv = getModule(nullptr, nullptr, getter_AddRefs(module));
  if (NS_FAILED(rv)) return rv;
  return module->RegisterSelf(nullptr, nullptr, nullptr, nullptr);
}
