// The host's DNS service with its service (SRV) lookup.
#pragma once

#include "nsCOMPtr.h"
#include "nsString.h"

class nsICancelable : public nsISupports {
 public:
  NS_DECLARE_IID("0e1ee91d-ba0a-40af-bf32-80e07a5ae1a2");
  virtual nsresult Cancel(nsresult aReason) = 0;
};

class nsIDNSRecord : public nsISupports {
 public:
  NS_DECLARE_IID("6941d5c5-626b-4173-a99e-42d5c40cefa3");

  virtual nsresult GetCanonicalName(nsACString& aName) = 0;
  virtual nsresult HasMore(PRBool* aResult) = 0;
  // The next answer as text; for a service lookup the target host, a ":"
  // and the port.
  virtual nsresult GetNextAddrAsString(nsACString& aText) = 0;
};

class nsIDNSListener : public nsISupports {
 public:
  NS_DECLARE_IID("55e61495-a80e-4975-bf0b-bf6c0f436689");

  virtual nsresult OnLookupComplete(nsICancelable* aRequest, nsIDNSRecord* aRecord,
                                    nsresult aStatus) = 0;
};

class nsIDNSService : public nsISupports {
 public:
  NS_DECLARE_IID("827b7489-0560-44e1-9276-cdce03195bf2");

  // Looks up the addresses of `aHost`.
  virtual nsresult AsyncResolve(const nsACString& aHost, uint32_t aFlags,
                                nsIDNSListener* aListener, nsICancelable** aRequest) = 0;
  // Looks up the service `aService` over `aProtocol` on `aDomain`. NS_OK
  // means the listener will hear OnLookupComplete on the main thread; a
  // failure means it will not.
  virtual nsresult AsyncResolveService(const nsACString& aDomain, const nsACString& aService,
                                       const nsACString& aProtocol, nsIDNSListener* aListener,
                                       uint32_t aFlags, nsICancelable** aRequest) = 0;
};

constexpr const char* NS_DNSSERVICE_CONTRACTID = "@mozilla.org/network/dns-service;1";
