// Connecting to one of several addresses the way RFC 8305 (Happy Eyeballs)
// does: one attempt at a time in the given order, the next one started when
// the last fails or when it has not succeeded within a delay, the earlier
// ones going on meanwhile; the first to connect wins and the others are
// closed. So an address that swallows its connection attempts (a family
// that this network cannot reach) costs the delay, not the whole connect
// timeout.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class nsConnectRace : public std::enable_shared_from_this<nsConnectRace> {
 public:
  // The winner's socket and address, or the last attempt's failure when
  // every attempt failed (with a socket that is not open).
  using Done = std::function<void(const asio::error_code& aError, asio::ip::tcp::socket aSocket,
                                  const asio::ip::tcp::endpoint& aPeer)>;

  // Runs on `aLoop`; `aAddresses` is not empty.
  nsConnectRace(asio::io_context& aLoop, std::vector<asio::ip::tcp::endpoint> aAddresses,
                std::chrono::milliseconds aDelay, Done aDone);

  void Start();
  // Closes every attempt; `Done` is not called afterwards.
  void Cancel();

 private:
  void StartNext();
  void OnAttempt(size_t aIndex, const asio::error_code& aError);
  void Finish(const asio::error_code& aError, size_t aWinner);

  asio::io_context& mLoop;
  const std::vector<asio::ip::tcp::endpoint> mAddresses;
  const std::chrono::milliseconds mDelay;
  Done mDone;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> mAttempts;
  asio::steady_timer mTimer;
  // Tells a timer handler that was queued before the timer was re-armed or
  // cancelled that it is stale.
  uint64_t mTimerGeneration = 0;
  size_t mRunning = 0;
  bool mFinished = false;
  asio::error_code mLastError;
};
