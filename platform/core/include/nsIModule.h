/// @file
/// Component modules: the entry point a module exports, the module object it
/// hands out, the factories behind it, and the description records from
/// which the platform's generic module is made.
#pragma once

#include "nsExport.h"

#include "nsCOMPtr.h"
#include "nsComponentManager.h"

/// The component manager a module is given; this platform passes null.
class nsIComponentManager : public nsISupports {
 public:
  NS_DECLARE_IID("65b559ca-662a-4db9-b6ec-6dba6997c613");
};

/// The location of a module; this platform passes null.
class nsIFile : public nsISupports {
 public:
  NS_DECLARE_IID("2e37ea27-5059-402a-ba71-4d6eed98b0d9");
};

/// Makes the instances of one class of a module.
class nsIFactory : public nsISupports {
 public:
  NS_DECLARE_IID("40637031-5d3a-4e64-adfd-bbd4db3afe06");

  /// A new instance, asked for `aIID`; NS_ERROR_NO_AGGREGATION when
  /// `aOuter` is not null.
  virtual nsresult CreateInstance(nsISupports* aOuter, const nsIID& aIID, void** aResult) = 0;
  /// Keeps the module loaded (or lets it go); nothing here.
  virtual nsresult LockFactory(PRBool aLock) = 0;
};

/// What a module's NSGetModule hands out.
class nsIModule : public nsISupports {
 public:
  NS_DECLARE_IID("fe948dcb-3138-4f6c-b548-027f6461085c");

  /// The factory of one of the module's classes.
  virtual nsresult GetClassObject(nsIComponentManager* aManager, const nsCID& aClass,
                                  const nsIID& aIID, void** aResult) = 0;
  /// Makes the module's components known to the component registry, under
  /// their class IDs and contract IDs.
  virtual nsresult RegisterSelf(nsIComponentManager* aManager, nsIFile* aLocation,
                                const char* aLoaderString, const char* aType) = 0;
  /// Takes the module's components out of the registry.
  virtual nsresult UnregisterSelf(nsIComponentManager* aManager, nsIFile* aLocation,
                                  const char* aLoaderString) = 0;
  /// Whether the module may be unloaded now.
  virtual nsresult CanUnload(nsIComponentManager* aManager, PRBool* aResult) = 0;
};

/// One component of a module.
struct nsModuleComponentInfo {
  const char* mDescription;           ///< A name for people ("XMPP socket implementation").
  nsCID mCID;                         ///< The class ID.
  const char* mContractID;            ///< The contract ID, or null.
  nsFactoryConstructor mConstructor;  ///< Makes an instance.
  // Hooks and class-info support this platform never calls; a module
  // leaves them empty.
  void* mRegisterSelfProc;       ///< Unused.
  void* mUnregisterSelfProc;     ///< Unused.
  void* mFactoryDestructor;      ///< Unused.
  void* mGetInterfacesProc;      ///< Unused.
  void* mGetLanguageHelperProc;  ///< Unused.
  void* mClassInfoGlobal;        ///< Unused.
  uint32_t mFlags;               ///< Unused; 0.
};

/// Run when the generic module is made.
using nsModuleConstructorProc = nsresult (*)(nsIModule* aSelf);
/// Run when the generic module goes.
using nsModuleDestructorProc = void (*)(nsIModule* aSelf);

/// The whole module.
struct nsModuleInfo {
  uint32_t mVersion;                         ///< NS_MODULEINFO_VERSION.
  const char* mModuleName;                   ///< The module's name.
  const nsModuleComponentInfo* mComponents;  ///< Its components.
  uint32_t mCount;                           ///< How many there are.
  nsModuleConstructorProc mCtor;             ///< Run when the module is made, or null.
  nsModuleDestructorProc mDtor;              ///< Run when it goes, or null.
};

/// The layout version of nsModuleInfo that this platform reads.
constexpr uint32_t NS_MODULEINFO_VERSION = 0x15000;

/// The generic module for a description; the description must outlive it.
/// NS_ERROR_INVALID_ARG for a description of another layout version.
NS_EXPORT nsresult NS_NewGenericModule2(const nsModuleInfo* aInfo, nsIModule** aResult);

/// The entry point every module exports under the name "NSGetModule".
using nsGetModuleProc = nsresult (*)(nsIComponentManager* aManager, nsIFile* aLocation,
                                     nsIModule** aResult);

/// Loads the module at `aPath` (a shared library), asks its NSGetModule for
/// the module and registers its components.
NS_EXPORT nsresult NS_LoadModule(const char* aPath);
