/// @file
/// The registry of components: class IDs and contract IDs mapped to
/// constructors, plus the services (one shared instance per registration).
/// The platform registers its own components on first use; a module adds its
/// own with NS_RegisterComponent, and tests put fakes in place with
/// nsComponentOverride.
#pragma once

#include "nsExport.h"

#include <string>

#include "nsCOMPtr.h"

/// The constructor signature every factory has.
using nsFactoryConstructor = nsresult (*)(nsISupports* aOuter, const nsIID& aIID, void** aResult);

/// Registers `aConstructor` under `aCID` and, when it is not null, under
/// `aContractID`. A later registration of the same ID replaces the earlier.
NS_EXPORT nsresult NS_RegisterComponent(const nsCID& aCID, const char* aContractID,
                                        nsFactoryConstructor aConstructor);

/// A new instance, asked for `aIID`. NS_ERROR_FACTORY_NOT_REGISTERED when the
/// ID is unknown; otherwise the constructor's result.
NS_EXPORT nsresult NS_CreateInstance(const char* aContractID, const nsIID& aIID, void** aResult);
/// The same, by class ID.
NS_EXPORT nsresult NS_CreateInstance(const nsCID& aCID, const nsIID& aIID, void** aResult);

/// The shared instance of a registration, created at the first request and
/// kept until NS_ShutdownServices.
NS_EXPORT nsresult NS_GetService(const char* aContractID, const nsIID& aIID, void** aResult);
/// The same, by class ID.
NS_EXPORT nsresult NS_GetService(const nsCID& aCID, const nsIID& aIID, void** aResult);

/// Releases every service instance (they are created again on demand).
NS_EXPORT void NS_ShutdownServices();

template <class T, class Id>
/// A new instance of the component `aId` (contract or class ID) as `T`;
/// null, with the failure in `aResult`, when it cannot be made.
nsCOMPtr<T> do_CreateInstance(const Id& aId, nsresult* aResult = nullptr) {
  nsCOMPtr<T> target;
  nsresult rv = NS_CreateInstance(aId, NS_GET_IID(T), getter_AddRefs(target));
  if (aResult) *aResult = rv;
  return target;
}

template <class T, class Id>
/// The service `aId` (contract or class ID) as `T`; null, with the failure
/// in `aResult`, when it cannot be had.
nsCOMPtr<T> do_GetService(const Id& aId, nsresult* aResult = nullptr) {
  nsCOMPtr<T> target;
  nsresult rv = NS_GetService(aId, NS_GET_IID(T), getter_AddRefs(target));
  if (aResult) *aResult = rv;
  return target;
}

/// Replaces one registration for as long as it lives: with a constructor, or
/// with a fixed service instance (which is also what creating an instance of
/// that ID returns), or with nothing at all, so that the ID is unknown. The
/// earlier registration and its service instance come back afterwards.
class NS_EXPORT nsComponentOverride {
 public:
  /// Puts `aConstructor` under `aContractID` (null: the ID is unknown).
  nsComponentOverride(const char* aContractID, nsFactoryConstructor aConstructor);
  /// Puts `aConstructor` under `aCID` (null: the ID is unknown).
  nsComponentOverride(const nsCID& aCID, nsFactoryConstructor aConstructor);
  /// Puts the instance `aInstance` under `aContractID`.
  nsComponentOverride(const char* aContractID, nsISupports* aInstance);
  /// Puts the instance `aInstance` under `aCID`.
  nsComponentOverride(const nsCID& aCID, nsISupports* aInstance);
  ~nsComponentOverride();

  nsComponentOverride(const nsComponentOverride&) = delete;
  nsComponentOverride& operator=(const nsComponentOverride&) = delete;

  struct Saved;

 private:
  Saved* mSaved;
};
