// Weak references: a holder can reach an object without keeping it alive.
#pragma once

#include "nsExport.h"

#include "nsCOMPtr.h"

class nsIWeakReference : public nsISupports {
 public:
  NS_DECLARE_IID("c351e753-f76c-44cb-9c48-c4a7ba3b788e");

  // Answers `aIID` of the referent with a reference added, or fails with
  // NS_ERROR_NULL_POINTER once the referent is gone.
  virtual nsresult QueryReferent(const nsIID& aIID, void** aResult) = 0;
};

class nsISupportsWeakReference : public nsISupports {
 public:
  NS_DECLARE_IID("28beeffa-afdf-408a-9787-e254c7606990");

  virtual nsresult GetWeakReference(nsIWeakReference** aResult) = 0;
};

// Asks the referent behind `aWeak` for T; null when it is gone.
template <class T>
nsCOMPtr<T> do_QueryReferent(nsIWeakReference* aWeak, nsresult* aResult = nullptr) {
  nsCOMPtr<T> target;
  nsresult rv =
      aWeak ? aWeak->QueryReferent(NS_GET_IID(T), getter_AddRefs(target)) : NS_ERROR_NULL_POINTER;
  if (aResult) *aResult = rv;
  return target;
}

// Gives a class its single weak reference. The class lists
// nsISupportsWeakReference among the interfaces its QueryInterface answers
// and calls ClearWeakReferences in its destructor.
class NS_EXPORT nsSupportsWeakReference : public nsISupportsWeakReference {
 public:
  nsresult GetWeakReference(nsIWeakReference** aResult) override;

 protected:
  nsSupportsWeakReference() = default;
  ~nsSupportsWeakReference() override { ClearWeakReferences(); }

  // Holders of the weak reference find the object gone from here on.
  void ClearWeakReferences();

 private:
  class Proxy;
  Proxy* mProxy = nullptr;  // owned by its holders; cleared by us
};
