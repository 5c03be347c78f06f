// Component modules: the entry point a module exports, the module object it
// hands out, the factories behind it, and the description records from
// which the platform's generic module is made.
#pragma once

#include "nsExport.h"

#include "nsCOMPtr.h"
#include "nsComponentManager.h"

class nsIComponentManager : public nsISupports {
 public:
  NS_DECLARE_IID("65b559ca-662a-4db9-b6ec-6dba6997c613");
};

class nsIFile : public nsISupports {
 public:
  NS_DECLARE_IID("2e37ea27-5059-402a-ba71-4d6eed98b0d9");
};

class nsIFactory : public nsISupports {
 public:
  NS_DECLARE_IID("40637031-5d3a-4e64-adfd-bbd4db3afe06");

  virtual nsresult CreateInstance(nsISupports* aOuter, const nsIID& aIID, void** aResult) = 0;
  virtual nsresult LockFactory(PRBool aLock) = 0;
};

class nsIModule : public nsISupports {
 public:
  NS_DECLARE_IID("fe948dcb-3138-4f6c-b548-027f6461085c");

  // The factory of one of the module's classes.
  virtual nsresult GetClassObject(nsIComponentManager* aManager, const nsCID& aClass,
                                  const nsIID& aIID, void** aResult) = 0;
  // Makes the module's components known to the component registry, under
  // their class IDs and contract IDs.
  virtual nsresult RegisterSelf(nsIComponentManager* aManager, nsIFile* aLocation,
                                const char* aLoaderString, const char* aType) = 0;
  virtual nsresult UnregisterSelf(nsIComponentManager* aManager, nsIFile* aLocation,
                                  const char* aLoaderString) = 0;
  virtual nsresult CanUnload(nsIComponentManager* aManager, PRBool* aResult) = 0;
};

// One component of a module.
struct nsModuleComponentInfo {
  const char* mDescription;
  nsCID mCID;
  const char* mContractID;
  nsFactoryConstructor mConstructor;
  // Hooks and class-info support this platform never calls; a module
  // leaves them empty.
  void* mRegisterSelfProc;
  void* mUnregisterSelfProc;
  void* mFactoryDestructor;
  void* mGetInterfacesProc;
  void* mGetLanguageHelperProc;
  void* mClassInfoGlobal;
  uint32_t mFlags;
};

using nsModuleConstructorProc = nsresult (*)(nsIModule* aSelf);
using nsModuleDestructorProc = void (*)(nsIModule* aSelf);

// The whole module.
struct nsModuleInfo {
  uint32_t mVersion;
  const char* mModuleName;
  const nsModuleComponentInfo* mComponents;
  uint32_t mCount;
  nsModuleConstructorProc mCtor;
  nsModuleDestructorProc mDtor;
};

// The layout version of nsModuleInfo that this platform reads.
constexpr uint32_t NS_MODULEINFO_VERSION = 0x15000;

// The generic module for a description; the description must outlive it.
// NS_ERROR_INVALID_ARG for a description of another layout version.
NS_EXPORT nsresult NS_NewGenericModule2(const nsModuleInfo* aInfo, nsIModule** aResult);

// The entry point every module exports under the name "NSGetModule".
using nsGetModuleProc = nsresult (*)(nsIComponentManager* aManager, nsIFile* aLocation,
                                     nsIModule** aResult);

// Loads the module at `aPath` (a shared library), asks its NSGetModule for
// the module and registers its components.
NS_EXPORT nsresult NS_LoadModule(const char* aPath);
