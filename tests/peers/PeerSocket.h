// An XMPP socket driven the way its owner drives it, for the tests that put
// a real program (a proxy, a DNS server) between it and a scripted server:
// the owner's fake listener and observer, the main loop run until the
// connection has closed, and the stream texts both ends exchange.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "FakeListener.h"
#include "FakeObserver.h"
#include "ScriptedServer.h"
#include "nsMainLoop.h"
#include "xmpp/imXmppSocket.h"

struct PeerSocket {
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
  static ScriptedServer::Script StreamThenEnd(bool aTls) {
    ScriptedServer::Script script;
    if (aTls) script.push_back(ScriptedServer::StartTls(TestCertificates::Get().good));
    script.push_back(ScriptedServer::Expect(kClientHeader));
    script.push_back(ScriptedServer::Send(kServerRoot));
    script.push_back(ScriptedServer::Close());
    return script;
  }

  PeerSocket() { listener->domain = TestCertificates::kServerName; }

  // Runs the main loop until `aDone` holds, also when another thread (a
  // scripted server) makes it true; false after `aTimeout`.
  static bool RunUntil(const std::function<bool()>& aDone,
                       std::chrono::milliseconds aTimeout = std::chrono::seconds(20)) {
    // The loop looks at `aDone` only after a handler of its own.
    constexpr std::chrono::milliseconds kSlice(5);
    const auto deadline = std::chrono::steady_clock::now() + aTimeout;
    while (!NS_ProcessEventsUntil(aDone, kSlice)) {
      if (std::chrono::steady_clock::now() >= deadline) return aDone();
    }
    return true;
  }

  // Runs the loop until the observer has heard STATUS_CLOSED, and hands over
  // what it heard.
  Events RunUntilClosed() {
    EXPECT_TRUE(RunUntil([&] {
      const Events& events = observer->events;
      return std::find(events.begin(), events.end(), "state 0") != events.end();
    })) << "the connection did not end";
    return observer->Take();
  }

  static void ExpectScriptsPlayed(const ScriptedServer& aServer) {
    EXPECT_TRUE(RunUntil([&] { return aServer.Done(); }));
    for (const auto& failure : aServer.Failures()) ADD_FAILURE() << "server: " << failure;
  }

  nsCOMPtr<FakeListener> listener = new FakeListener;
  nsCOMPtr<FakeObserver> observer = new FakeObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
};
