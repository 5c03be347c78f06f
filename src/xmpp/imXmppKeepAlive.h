// The liveness of a ready connection, for an owner that asks for it
// (imIXmppSocketOptions' keep-alive interval). When nothing has come from
// the server for the interval, the socket asks whether it is still there
// with an XMPP ping (XEP-0199); when nothing at all comes within the
// timeout after that, the connection counts as lost and ends with
// NS_ERROR_NET_TIMEOUT, through OnError and a disconnect. Whatever
// arrives counts as the server's sign of life: the ping's result, an error
// reply from a server without pings, or any other stanza. TCP keep-alive
// is asked of the transport as well, for a peer that is gone without a
// word.
//
// Before the session is ready nothing may be asked of the server, so the
// same owner's connection ends with NS_ERROR_NET_TIMEOUT when the server
// (or the proxy before it) says nothing for the interval and the timeout
// together while the stream is being negotiated: a server that takes the
// connection and then keeps quiet does not hold it for ever.
#pragma once

#include "imIXmppSocketOptions.h"
#include "nsISocketTransport.h"
#include "nsITimer.h"

class imXmppSocket;

class imXmppKeepAlive final {
 public:
  explicit imXmppKeepAlive(imXmppSocket& aSocket) : mSocket(aSocket) {}
  ~imXmppKeepAlive();

  // The connection is up and its negotiation starts. Without options, or
  // with an interval of 0, nothing is watched; a failing question, or a
  // timer that cannot be made, is returned.
  nsresult Watch(imIXmppSocketOptions* aOptions);
  // The session is ready. Without options, or with an interval of 0,
  // nothing is ever sent; otherwise the timer starts and the transport is
  // asked for TCP keep-alive. A failing question, or a timer that cannot
  // be made, is returned.
  nsresult Start(imIXmppSocketOptions* aOptions, nsISocketTransport* aTransport);
  // Something came from the server: the interval starts again.
  void NoteInput();
  // The connection is ending: nothing more is sent or reported.
  void Stop();

  // The timer has come due.
  void OnTimer();

 private:
  // What the timer calls back: a small object of its own, because the
  // owner may let go of the socket (and so of this embedded object) from
  // inside the observer calls the timer's work makes, while the timer still
  // holds its callback.
  class Tick final : public nsITimerCallback {
   public:
    NS_DECL_ISUPPORTS
    explicit Tick(imXmppKeepAlive* aOwner) : mOwner(aOwner) {}
    nsresult Notify(nsITimer*) override;
    // Cleared when the keep-alive goes.
    imXmppKeepAlive* mOwner;

   private:
    ~Tick() = default;
  };

  enum class State {
    kOff,
    // The stream is being negotiated; the server has said something within
    // the interval and the timeout.
    kNegotiating,
    // The server has said something within the interval.
    kIdle,
    // A ping went out; anything from the server is awaited.
    kAwaitingReply,
  };

  // Asks the owner for the interval and the timeout (0: the interval) into
  // mIntervalSeconds and mTimeoutSeconds; false (and `aResult` says why, NS_OK for an interval of
  // 0) when nothing is to be watched.
  bool Ask(imIXmppSocketOptions* aOptions, nsresult& aResult);
  // Arms the timer for what `aState` waits for: the interval, the timeout,
  // or both together while negotiating.
  void Wait(State aState);
  nsresult SendPing();

  imXmppSocket& mSocket;
  nsCOMPtr<nsITimer> mTimer;
  nsCOMPtr<Tick> mTick;
  State mState = State::kOff;
  uint32_t mIntervalSeconds = 0;
  uint32_t mTimeoutSeconds = 0;
  // Numbers the pings of the socket's life, for their ids.
  uint64_t mPings = 0;
};
