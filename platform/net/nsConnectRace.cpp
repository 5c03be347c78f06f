#include "nsConnectRace.h"

nsConnectRace::nsConnectRace(asio::io_context& aLoop,
                             std::vector<asio::ip::tcp::endpoint> aAddresses,
                             std::chrono::milliseconds aDelay, Done aDone)
    : mLoop(aLoop),
      mAddresses(std::move(aAddresses)),
      mDelay(aDelay),
      mDone(std::move(aDone)),
      mTimer(aLoop) {}

void nsConnectRace::Start() {
  if (mAddresses.empty()) {
    Finish(asio::error::host_not_found, 0);
    return;
  }
  StartNext();
}

void nsConnectRace::Cancel() {
  mFinished = true;
  ++mTimerGeneration;
  mTimer.cancel();
  asio::error_code ignored;
  for (auto& attempt : mAttempts) attempt->close(ignored);
  mDone = nullptr;
}

void nsConnectRace::StartNext() {
  const size_t index = mAttempts.size();
  mAttempts.push_back(std::make_unique<asio::ip::tcp::socket>(mLoop));
  ++mRunning;
  mAttempts[index]->async_connect(
      mAddresses[index], [self = shared_from_this(), index](const asio::error_code& aError) {
        self->OnAttempt(index, aError);
      });
  const uint64_t generation = ++mTimerGeneration;
  if (mAttempts.size() == mAddresses.size()) {
    mTimer.cancel();
    return;
  }
  mTimer.expires_after(mDelay);
  mTimer.async_wait([self = shared_from_this(), generation](const asio::error_code& aError) {
    if (aError || self->mFinished || generation != self->mTimerGeneration) return;
    self->StartNext();
  });
}

void nsConnectRace::OnAttempt(size_t aIndex, const asio::error_code& aError) {
  if (mFinished) return;
  --mRunning;
  if (!aError) {
    Finish(aError, aIndex);
    return;
  }
  mLastError = aError;
  asio::error_code ignored;
  mAttempts[aIndex]->close(ignored);
  // A failure needs no waiting for the delay.
  if (mAttempts.size() < mAddresses.size()) {
    StartNext();
  } else if (mRunning == 0) {
    Finish(mLastError, 0);
  }
}

void nsConnectRace::Finish(const asio::error_code& aError, size_t aWinner) {
  mFinished = true;
  ++mTimerGeneration;
  mTimer.cancel();
  asio::error_code ignored;
  asio::ip::tcp::socket winner(mLoop);
  asio::ip::tcp::endpoint peer;
  for (size_t i = 0; i < mAttempts.size(); ++i) {
    if (!aError && i == aWinner) {
      winner = std::move(*mAttempts[i]);
      peer = mAddresses[i];
    } else {
      mAttempts[i]->close(ignored);
    }
  }
  Done done = std::move(mDone);
  mDone = nullptr;
  if (done) done(aError, std::move(winner), peer);
}
