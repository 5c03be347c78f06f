// The host's DNS service with its service (SRV) lookup.
#pragma once

#include "nsCOMPtr.h"
#include "nsString.h"

class nsICancelable : public nsISupports {
 public:
  NS_DECLARE_IID("0e1ee91d-ba0a-40af-bf32-80e07a5ae1a2");
  // Ends the lookup: its listener hears OnLookupComplete with `aReason` (a
  // failure code; NS_ERROR_INVALID_ARG otherwise) and no record, or nothing
  // more when the answer is already out or on its way. Main thread only.
  virtual nsresult Cancel(nsresult aReason) = 0;
};

class nsIDNSRecord : public nsISupports {
 public:
  NS_DECLARE_IID("6941d5c5-626b-4173-a99e-42d5c40cefa3");

  // For a service lookup: the chosen target host.
  virtual nsresult GetCanonicalName(nsACString& aName) = 0;
  virtual nsresult HasMore(PRBool* aResult) = 0;
  // The next answer as text; for a service lookup the one chosen server,
  // its host (without the trailing dot), a ":" and its port
  // ("xmpp.example.com:5222"). NS_ERROR_NOT_AVAILABLE when none is left.
  virtual nsresult GetNextAddrAsString(nsACString& aText) = 0;
};

// What a service lookup's record tells beyond its one text: every target
// with its priority and weight, in the order RFC 2782 tries them, the chosen
// server first. Found on the record through QueryInterface.
class nsIDNSServiceRecord : public nsISupports {
 public:
  NS_DECLARE_IID("b1d0f6a2-9c3e-4e57-8a41-2f6c0d9e7b13");

  virtual nsresult GetTargetCount(uint32_t* aCount) = 0;
  // Target `aIndex` (from 0): its host without the trailing dot, port,
  // priority and weight. NS_ERROR_INVALID_ARG past the last one.
  virtual nsresult GetTarget(uint32_t aIndex, nsACString& aHost, uint16_t* aPort,
                             uint16_t* aPriority, uint16_t* aWeight) = 0;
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

  // Looks up the addresses of `aHost`. The platform's service does not
  // offer it: NS_ERROR_NOT_IMPLEMENTED.
  virtual nsresult AsyncResolve(const nsACString& aHost, uint32_t aFlags, nsIDNSListener* aListener,
                                nsICancelable** aRequest) = 0;
  // Looks up the SRV records of "_" aService "._" aProtocol "." aDomain and
  // orders them: the lowest priority first, and among equal priorities a
  // draw by weight, so that the first server is the one chosen. The record
  // answers nsIDNSServiceRecord as well. Main thread only. Nothing is cached, so no
  // flag changes anything.
  //
  // NS_OK means the listener will hear exactly one OnLookupComplete on the
  // main thread, never before this call has returned; the service keeps the
  // listener until then. A failure means it will not: NS_ERROR_NULL_POINTER
  // (no listener or no `aRequest`), NS_ERROR_INVALID_ARG (an empty or
  // malformed domain, service or protocol), NS_ERROR_UNEXPECTED (off the
  // main thread), NS_ERROR_FAILURE or NS_ERROR_OUT_OF_MEMORY (the resolver
  // cannot be set up, or rejects the "network.dns.server" setting).
  //
  // The answer has a record and NS_OK, or no record and one of:
  //   NS_ERROR_UNKNOWN_HOST             no such name, or no SRV records
  //   NS_ERROR_DNS_SERVICE_NOT_OFFERED  the only target is "."
  //   NS_ERROR_NET_TIMEOUT              no answer in time (10 s, or the
  //                                     "network.dns.timeout_ms" setting)
  //   NS_ERROR_CONNECTION_REFUSED       the servers refused, or none could
  //                                     be reached
  //   NS_ERROR_OUT_OF_MEMORY            the resolver ran out of memory
  //   NS_ERROR_FAILURE                  any other failure of the servers
  //   the reason given to Cancel
  virtual nsresult AsyncResolveService(const nsACString& aDomain, const nsACString& aService,
                                       const nsACString& aProtocol, nsIDNSListener* aListener,
                                       uint32_t aFlags, nsICancelable** aRequest) = 0;
};

constexpr const char* NS_DNSSERVICE_CONTRACTID = "@mozilla.org/network/dns-service;1";
