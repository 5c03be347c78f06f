#pragma once

#include "nsCOMPtr.h"

/// Hands out interfaces of an object other than itself (the security
/// callbacks a transport asks about certificates, for example).
class nsIInterfaceRequestor : public nsISupports {
 public:
  NS_DECLARE_IID("426226b5-6c7d-4ac2-990c-8b765b7737bd");
  /// The interface `aIID` of the object behind, with a reference added;
  /// NS_ERROR_NO_INTERFACE when there is none.
  virtual nsresult GetInterface(const nsIID& aIID, void** aResult) = 0;
};
