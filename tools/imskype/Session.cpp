#include "Session.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr int kExitFailed = 1;

// The adapter records Skype's window only after its listener has heard
// "STATE CONNECTED", on the transport thread, and a command sent before
// that is dropped without a word. Nothing tells a host when it has been
// recorded; a short pause is far longer than that takes.
constexpr std::chrono::milliseconds kSettle{250};

constexpr std::string_view kStatePrefix = "STATE ";

double Seconds(std::chrono::milliseconds aWait) { return aWait.count() / 1000.0; }

}  // namespace

Session::Session(imISkypeAdapter* aAdapter, const Options& aOptions, Clock::time_point aNow)
    : mAdapter(aAdapter),
      mOneCommand(aOptions.command.has_value()),
      mWait(aOptions.wait),
      mAnswerDue(aNow + aOptions.wait) {
  if (aOptions.command) {
    mCommands.push_back(*aOptions.command);
    mInputEnded = true;
  }
}

void Session::OnText(const std::string& aText, Clock::time_point aNow) {
  std::fwrite(aText.data(), 1, aText.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (aText.starts_with(kStatePrefix)) {
    OnState(aText.substr(kStatePrefix.size()), aNow);
    return;
  }
  if (!mReplyDue) return;
  mReplyDue.reset();
  if (mOneCommand) Finish(0);
}

void Session::OnState(const std::string& aState, Clock::time_point aNow) {
  mAnswerDue.reset();
  if (aState == "CONNECTED") {
    mSendFrom = aNow + kSettle;
  } else if (aState == "REFUSED") {
    Finish(kExitFailed, "Skype refused the attachment");
  } else if (aState == "NOTAVAILABLE") {
    Finish(kExitFailed, "Skype's API is not available (is a user logged in?)");
  } else if (aState == "AVAILABLE" && !mSendFrom) {
    // Skype has started, or a user has logged in: ask again.
    mAnswerDue = aNow + mWait;
    mAdapter->Attach();
  }
}

void Session::OnLine(std::string aLine) {
  if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
  if (!aLine.empty()) mCommands.push_back(std::move(aLine));
}

void Session::OnInputEnd() { mInputEnded = true; }

void Session::Tick(Clock::time_point aNow) {
  if (Done()) return;
  if (mAnswerDue && aNow >= *mAnswerDue) {
    std::fprintf(stderr, "imskype: no Skype answered within %g seconds\n", Seconds(mWait));
    Finish(kExitFailed);
    return;
  }
  if (mReplyDue && aNow >= *mReplyDue) {
    std::fprintf(stderr, "imskype: no reply from Skype within %g seconds\n", Seconds(mWait));
    mReplyDue.reset();
    if (mOneCommand) {
      Finish(kExitFailed);
      return;
    }
  }
  const bool attached = mSendFrom && aNow >= *mSendFrom;
  if (!attached) return;
  while (!mCommands.empty()) {
    mAdapter->SendCommand(mCommands.front());
    mCommands.pop_front();
    mReplyDue = aNow + mWait;
  }
  if (mInputEnded && !mReplyDue) Finish(0);
}

void Session::Finish(int aExitCode, const char* aMessage) {
  if (aMessage) std::fprintf(stderr, "imskype: %s\n", aMessage);
  if (!mExitCode) mExitCode = aExitCode;
}
