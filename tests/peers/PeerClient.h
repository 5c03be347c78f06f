// The client side of a peer test: the real socket over the real network
// stack, with the FakeListener and FakeObserver of the unit tests, driven
// by running the host's main loop until something happens. It also keeps
// the text of every element the socket sent, so that a test can see which
// credentials went out. Its listener answers the socket's options when a
// test sets `listener->answersOptions`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FakeListener.h"
#include "FakeObserver.h"
#include "xmpp/imXmppSocket.h"

class PeerClient {
 public:
  // An account at `aDomain`, on the server at 127.0.0.1:`aPort`.
  PeerClient(const std::string& aDomain, uint16_t aPort);
  ~PeerClient();
  PeerClient(const PeerClient&) = delete;
  PeerClient& operator=(const PeerClient&) = delete;

  // Connects and runs the loop until the stream is ready or the connection
  // has ended; true when it is ready.
  bool Login();
  // Runs the loop until `aDone` holds; false after `aTimeout`.
  bool RunUntil(const std::function<bool()>& aDone,
                std::chrono::milliseconds aTimeout = std::chrono::seconds(15));
  // Disconnects and runs the loop until the transport has stopped.
  void Logout();

  bool Heard(const std::string& aEvent) const;
  // The observer's events that begin with `aPrefix`.
  std::vector<std::string> Matching(const std::string& aPrefix) const;
  // The text of every element the socket sent, in order (the serializer's
  // input, as NodeText describes it).
  const std::vector<std::string>& Sent() const;
  // Whether one of the sent elements holds `aPiece` in its text.
  bool SentOne(const std::string& aPiece) const;
  // The mechanism named by the last SASL auth element sent and its initial
  // response, decoded; false when none was sent.
  bool SentAuth(std::string& aMechanism, std::string& aInitialResponse) const;

  nsCOMPtr<FakeListener> listener = new FakeListener;
  nsCOMPtr<FakeObserver> observer = new FakeObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;

 private:
  class Trace;
  nsCOMPtr<Trace> mTrace;
};
