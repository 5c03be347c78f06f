// The client side of a transport test: makes a real socket transport,
// listens to its status events and to an input stream pump on it, and keeps
// what it heard. Like the XMPP socket, it closes its output stream when the
// pump stops, so that the transport ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "nsIRequest.h"
#include "nsISocketTransport.h"

class TransportProbe final : public nsITransportEventSink, public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS

  // Makes the transport; nothing is connected until Open.
  nsresult Create(const std::vector<const char*>& aTypes, const std::string& aHost, uint16_t aPort,
                  nsIProxyInfo* aProxy = nullptr);
  // Sets the event sink, opens both streams and starts the pump.
  nsresult Open();
  nsresult Write(const std::string& aBytes);
  nsCOMPtr<nsISSLSocketControl> Control();

  // Runs the main loop until `aDone` holds, also when another thread makes
  // it true; false after `aTimeout`.
  static bool RunUntil(const std::function<bool()>& aDone,
                       std::chrono::milliseconds aTimeout = std::chrono::seconds(10));
  bool WaitForStatus(nsresult aStatus);
  bool WaitForReceived(size_t aLength);
  bool WaitForStop();

  nsCOMPtr<nsISocketTransport> transport;
  nsCOMPtr<nsIInputStream> input;
  nsCOMPtr<nsIOutputStream> output;

  std::vector<nsresult> statuses;
  // Cleared by any notification that arrives off the main thread.
  bool onMainThread = true;
  std::string received;
  bool started = false;
  bool stopped = false;
  int stops = 0;
  nsresult stopStatus = NS_OK;

  // nsITransportEventSink
  nsresult OnTransportStatus(nsITransport* aTransport, nsresult aStatus, uint64_t aProgress,
                             uint64_t aProgressMax) override;
  // nsIStreamListener
  nsresult OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) override;
  nsresult OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override;
  nsresult OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext, nsIInputStream* aStream,
                           uint32_t aSourceOffset, uint32_t aCount) override;

 private:
  ~TransportProbe() override = default;
};

// "NS_ERROR_NET_RESET (0x804b0014)", for failure messages.
std::string CodeName(nsresult aCode);
