// Socket transports, their service, their event sink, proxy descriptions
// and the TLS control.
#pragma once

#include <nspr/prio.h>

#include "nsIInterfaceRequestor.h"
#include "nsIStreams.h"
#include "nsIThread.h"
#include "nsString.h"

class nsITransport;

class nsITransportEventSink : public nsISupports {
 public:
  NS_DECLARE_IID("eda4f520-67f7-484b-a691-8c3226a5b0a6");

  // `aStatus` is one of the NS_NET_STATUS_ codes.
  virtual nsresult OnTransportStatus(nsITransport* aTransport, nsresult aStatus,
                                     uint64_t aProgress, uint64_t aProgressMax) = 0;
};

class nsITransport : public nsISupports {
 public:
  NS_DECLARE_IID("033f870c-ce8a-4846-bbf0-6dc359cf7538");

  static constexpr uint32_t OPEN_BLOCKING = 1;

  virtual nsresult OpenInputStream(uint32_t aFlags, uint32_t aSegmentSize,
                                   uint32_t aSegmentCount, nsIInputStream** aResult) = 0;
  virtual nsresult OpenOutputStream(uint32_t aFlags, uint32_t aSegmentSize,
                                    uint32_t aSegmentCount, nsIOutputStream** aResult) = 0;
  virtual nsresult Close(nsresult aReason) = 0;
  // Status events go to `aSink`, dispatched to `aTarget`.
  virtual nsresult SetEventSink(nsITransportEventSink* aSink, nsIEventTarget* aTarget) = 0;
};

class nsISocketTransport : public nsITransport {
 public:
  NS_DECLARE_IID("c6d248b4-4bac-4f12-b6f6-926647dec84c");

  virtual nsresult GetPeerAddr(PRNetAddr* aAddress) = 0;
  virtual nsresult GetSelfAddr(PRNetAddr* aAddress) = 0;
  // The TLS control (nsISSLSocketControl) of a transport made with a TLS
  // socket type; null otherwise.
  virtual nsresult GetSecurityInfo(nsISupports** aResult) = 0;
  virtual nsresult GetSecurityCallbacks(nsIInterfaceRequestor** aResult) = 0;
  virtual nsresult SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;
};

class nsIProxyInfo : public nsISupports {
 public:
  NS_DECLARE_IID("87e1d566-76e4-4901-a7f1-a1721f41c2be");

  virtual nsresult GetHost(nsACString& aHost) = 0;
  virtual nsresult GetPort(int32_t* aPort) = 0;
  // "http", "socks", ...
  virtual nsresult GetType(nsACString& aType) = 0;
};

class nsISocketTransportService : public nsISupports {
 public:
  NS_DECLARE_IID("7b19ac06-a5fb-11d9-9f82-0011246ecd24");

  // A transport to `aHost`:`aPort` that starts connecting when its streams
  // are used. `aTypes` names the socket types ("ssl", "starttls").
  virtual nsresult CreateTransport(const char** aTypes, uint32_t aTypeCount,
                                   const nsACString& aHost, int32_t aPort,
                                   nsIProxyInfo* aProxyInfo, nsISocketTransport** aResult) = 0;
};

class nsISSLSocketControl : public nsISupports {
 public:
  NS_DECLARE_IID("855ce43d-6787-4f2b-8a02-314df80d037e");

  // Switches a "starttls" connection to TLS.
  virtual nsresult StartTLS() = 0;
};

constexpr nsCID NS_SOCKETTRANSPORTSERVICE_CID =
    nsID::Parse("c07e81e0-ef12-11d2-92b6-00105a1b0d64");
