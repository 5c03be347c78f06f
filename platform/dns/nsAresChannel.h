// A c-ares resolver run by the main thread's loop: the loop watches its
// sockets and a loop timer runs its retries, so every answer arrives on the
// main thread and the resolver needs no thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "nsError.h"

class nsAresChannel {
 public:
  // c-ares's status for one query and, on success, the raw reply.
  using Callback = std::function<void(int aStatus, const unsigned char* aReply, int aLength)>;

  // A resolver with the system's configuration, or with the servers of the
  // "network.dns.server" setting. Fails with NS_ERROR_OUT_OF_MEMORY, or with
  // NS_ERROR_FAILURE when c-ares cannot be set up or rejects the setting.
  // Main thread only, like everything of the channel.
  static nsresult Create(std::unique_ptr<nsAresChannel>& aResult);

  // Ends the queries still open (their callbacks hear ARES_EDESTRUCTION)
  // and closes the sockets. Never from inside one of the channel's
  // callbacks.
  ~nsAresChannel();

  nsAresChannel(const nsAresChannel&) = delete;
  nsAresChannel& operator=(const nsAresChannel&) = delete;

  // Sends a query of `aType` in `aClass` for `aName`. `aCallback` runs
  // exactly once: from the loop, from the destructor, or, when c-ares fails
  // the query at once, before Query returns.
  void Query(const std::string& aName, int aClass, int aType, Callback aCallback);

  struct State;

 private:
  explicit nsAresChannel(std::shared_ptr<State> aState) : mState(std::move(aState)) {}

  // Shared with the loop's pending waits, which may outlive the channel.
  std::shared_ptr<State> mState;
};
