// What one session's events add up to when it ends. The socket reports a
// failure in different ways by its cause: OnError for what went wrong in
// the stream (and, on some paths, for the transport), OnDisconnected's
// status for the transport; and a session its owner ended shows the same
// stream-closed status as one the server ended. This gathers the events
// and gives the one code that says why the session ended.
#pragma once

#include <optional>

#include "imclient/SessionEnd.h"

namespace imclient::detail {

class SessionOutcome {
 public:
  // A new session starts.
  void Reset() { *this = SessionOutcome(); }
  // The owner asked for the end; a time-out is the owner's too, but is
  // reported as such.
  void OwnerAsked() { mOwnerAsked = true; }
  void TimedOut() { mTimedOut = true; }
  // The socket's OnError; the first one is the cause, the rest follow from
  // it.
  void Error(nsresult aError);
  // The socket's OnDisconnected.
  void Disconnected(nsresult aStatus) { mStatus = aStatus; }
  void StreamErrorReceived(StreamError aError);
  // The socket's words about its failure (imIXmppSocketDetailObserver);
  // those of the first failure are kept.
  void Detail(std::string aDetail);

  SessionEnd End() const;

 private:
  bool mOwnerAsked = false;
  bool mTimedOut = false;
  nsresult mError = NS_OK;
  nsresult mStatus = NS_OK;
  std::optional<StreamError> mStreamError;
  std::string mDetail;
};

}  // namespace imclient::detail
