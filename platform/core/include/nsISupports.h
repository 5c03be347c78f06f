/// @file
/// The root of every interface: identity, reference counting and interface
/// lookup, plus the helpers that implementations use for them.
#pragma once

#include <nspr/prtypes.h>

#include <type_traits>

#include "nsError.h"
#include "nsID.h"

/// The base of every interface: reference counting and the lookup of the
/// object's other interfaces. Objects are held with nsCOMPtr.
class nsISupports {
 public:
  NS_DECLARE_IID("00000000-0000-0000-c000-000000000046");

  /// Answers the interface `aIID` with a reference added, or sets `*aResult`
  /// to null and fails with NS_ERROR_NO_INTERFACE.
  virtual nsresult QueryInterface(const nsIID& aIID, void** aResult) = 0;
  /// Adds a reference; returns the new count.
  virtual uint32_t AddRef() = 0;
  /// Drops a reference; the object is destroyed when none is left. Returns
  /// the new count.
  virtual uint32_t Release() = 0;

 protected:
  virtual ~nsISupports() = default;
};

/// Declares the three operations and a plain, single-threaded reference
/// count. Put it in the public section of a concrete class.
#define NS_DECL_ISUPPORTS                                              \
  nsresult QueryInterface(const nsIID& aIID, void** aResult) override; \
  uint32_t AddRef() override;                                          \
  uint32_t Release() override;                                         \
                                                                       \
 protected:                                                            \
  uint32_t mRefCnt = 0;                                                \
                                                                       \
 public:

/// AddRef and Release over `mRefCnt`. At zero the count is set to 1 before the
/// destructor runs, so that a reference taken and dropped again during
/// destruction cannot destroy the object a second time.
#define NS_IMPL_ADDREF_RELEASE(Class)            \
  uint32_t Class::AddRef() { return ++mRefCnt; } \
  uint32_t Class::Release() {                    \
    if (--mRefCnt == 0) {                        \
      mRefCnt = 1;                               \
      delete this;                               \
      return 0;                                  \
    }                                            \
    return mRefCnt;                              \
  }

/// QueryInterface over a fixed list of interfaces; the first one is the
/// primary interface, through which nsISupports is answered.
template <class Primary, class... Others, class Self>
nsresult NS_TableQueryInterface(Self* aSelf, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsISupports* found = nullptr;
  void* typed = nullptr;
  auto match = [&](auto* aAsInterface) {
    using Interface = std::remove_pointer_t<decltype(aAsInterface)>;
    if (!found && aIID.Equals(NS_GET_IID(Interface))) {
      found = aAsInterface;
      typed = aAsInterface;
    }
  };
  match(static_cast<nsISupports*>(static_cast<Primary*>(aSelf)));
  match(static_cast<Primary*>(aSelf));
  (match(static_cast<Others*>(aSelf)), ...);
  if (!found) {
    *aResult = nullptr;
    return NS_ERROR_NO_INTERFACE;
  }
  found->AddRef();
  *aResult = typed;
  return NS_OK;
}

/// AddRef, Release and QueryInterface for `Class`, which answers the
/// interfaces listed (the first is the primary one) and nsISupports.
#define NS_IMPL_ISUPPORTS(Class, ...)                                 \
  NS_IMPL_ADDREF_RELEASE(Class)                                       \
  nsresult Class::QueryInterface(const nsIID& aIID, void** aResult) { \
    return NS_TableQueryInterface<__VA_ARGS__>(this, aIID, aResult);  \
  }
