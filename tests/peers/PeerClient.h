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
#include "ScriptedServer.h"
#include "xmpp/imXmppSocket.h"

class PeerClient {
 public:
  using Events = std::vector<std::string>;

  // The client's first stream header for the domain the certificates name.
  static constexpr const char* kClientHeader =
      "<?xml version=\"1.0\"?><stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" "
      "xmlns=\"jabber:client\" to=\"example.test\" version=\"1.0\">";
  // Version 1.0 without any features: the socket waits for them.
  static constexpr const char* kServerRoot =
      "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.test' "
      "version='1.0'>";
  // What the observer hears from a stream that opens both ways and that the
  // server then hangs up without ending it: a lost connection.
  static inline const Events kStreamedAndEnded = {"state 2",
                                                  "state 3",
                                                  "state 4",
                                                  "sent 1 stream:stream internal",
                                                  "received 1 stream:stream",
                                                  "error 0x804b0047",
                                                  "disconnected 0x804b0047",
                                                  "state 0"};

  // A server's side of a stream that opens both ways (over TLS when
  // `aTls`, with the good test certificate) and that the server then hangs
  // up.
  static ScriptedServer::Script StreamThenEnd(bool aTls);

  // A client for the domain the test certificates name; the test sets the
  // rest of the listener, then opens it.
  PeerClient();
  // An account at `aDomain`, on the server at 127.0.0.1:`aPort`, opened.
  PeerClient(const std::string& aDomain, uint16_t aPort);
  // Logs out.
  ~PeerClient();
  PeerClient(const PeerClient&) = delete;
  PeerClient& operator=(const PeerClient&) = delete;

  // Opens the socket with the listener, and with the observer behind the
  // trace of sent elements.
  nsresult Open();
  // Connects and runs the loop until the stream is ready or the connection
  // has ended; true when it is ready.
  bool Login();
  // Disconnects and runs the loop until the transport has stopped.
  void Logout();

  // RunMainLoopUntil, with the time a peer test waits at the most.
  static bool RunUntil(const std::function<bool()>& aDone,
                       std::chrono::milliseconds aTimeout = std::chrono::seconds(20));
  // Runs the loop until the observer has heard STATUS_CLOSED, and hands over
  // what it heard.
  Events RunUntilClosed();
  // Runs the loop until `aServer` has played its scripts, and reports how
  // they failed.
  static void ExpectScriptsPlayed(const ScriptedServer& aServer);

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
