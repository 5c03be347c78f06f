// What imskype does with what it hears: it prints every state and every
// text, sends the commands once Skype has attached, tells the user when
// Skype does not answer, refuses or does not reply, and decides when it is
// done and with which exit code. Everything here runs on the main thread.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "Options.h"
#include "imISkypeAdapter.h"

class Session {
 public:
  using Clock = std::chrono::steady_clock;

  Session(imISkypeAdapter* aAdapter, const Options& aOptions, Clock::time_point aNow);

  // A state text from the adapter or a text from Skype.
  void OnText(const std::string& aText, Clock::time_point aNow);
  // A line typed: a command, sent once Skype has attached.
  void OnLine(std::string aLine);
  // Standard input has ended: imskype exits once its commands are sent and
  // answered.
  void OnInputEnd();
  // Acts on what has come due by `aNow`.
  void Tick(Clock::time_point aNow);

  bool Done() const { return mExitCode.has_value(); }
  int ExitCode() const { return mExitCode.value_or(0); }

 private:
  void OnState(const std::string& aState, Clock::time_point aNow);
  void Finish(int aExitCode, const char* aMessage = nullptr);

  imISkypeAdapter* const mAdapter;
  const bool mOneCommand;
  const std::chrono::milliseconds mWait;

  // Until Skype answers the discovery.
  std::optional<Clock::time_point> mAnswerDue;
  // When commands may go: a little after "STATE CONNECTED".
  std::optional<Clock::time_point> mSendFrom;
  // Until Skype replies to the last command sent.
  std::optional<Clock::time_point> mReplyDue;
  std::deque<std::string> mCommands;
  bool mInputEnded = false;
  std::optional<int> mExitCode;
};
