// A socket over the test fixtures' fake network, driven only through what
// an owner and a network do: Open, Connect and Send on the socket, the
// transport reporting the connection, the pump delivering bytes. The
// fuzzers leave the socket's fields alone so that they keep working however
// its insides are arranged.
#pragma once

#include <string_view>

#include "FakeListener.h"
#include "FakeNetwork.h"
#include "FakeObserver.h"
#include "FuzzInput.h"
#include "imIXmppSocket.h"
#include "nsIDOMElement.h"

// Sets the listener's choices from the low seven bits of `aSettings`:
// 0x01 STARTTLS, 0x02 no XMPP 1.0, 0x04 anonymous, 0x08 the plain password,
// 0x10 no authentication, 0x20 TLS from the first byte, 0x40 no resource.
void SetListenerChoices(FakeListener& aListener, uint8_t aSettings);

class SocketDriver {
 public:
  // Sets the listener's choices from the bits of `aSettings`; 0x80 has the
  // owner send a stanza between chunks.
  explicit SocketDriver(uint8_t aSettings);
  ~SocketDriver();

  FakeListener& Listener() { return *mListener; }

  // Opens the socket, connects it and lets the transport report the
  // connection; false when the socket refused.
  bool Connect();
  // Delivers the rest of the input in chunks, while the socket reads; the
  // owner sends a stanza between chunks when the settings say so.
  void DeliverAll(FuzzInput& aInput, uint32_t aChunkSeed);

 private:
  bool Reading() const;

  FakeNetwork mNetwork;
  nsCOMPtr<FakeListener> mListener = new FakeListener;
  nsCOMPtr<FakeObserver> mObserver = new FakeObserver;
  nsCOMPtr<imIXmppSocket> mSocket;
  nsCOMPtr<nsIDOMElement> mMessage;
  bool mSendsBetweenChunks;
};
