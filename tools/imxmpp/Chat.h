// One run of imxmpp on the client layer: the sessions (one, or one after
// another with --reconnect), what arrives shown on the terminal, what the
// user types sent or obeyed, and how the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Backoff.h"
#include "Options.h"
#include "Terminal.h"
#include "imclient/Client.h"

class Chat {
 public:
  // No state reported yet in this attempt: the server is being looked up.
  static constexpr uint32_t kNoState = UINT32_MAX;

  // The recipients are valid JIDs (checked by the caller).
  Chat(const Options& aOptions, nsCOMPtr<imclient::Settings> aSettings,
       std::vector<imclient::Jid> aRecipients, Terminal& aTerminal);

  // Runs until the work is done, the user quits or the session ends for
  // good; returns the exit code: 0, or 1 when the session ended in an
  // error or a message was not delivered.
  int Run();

  // Ctrl-C or a signal: log out and end.
  void Interrupt();

 private:
  void Wire();
  void ShowState(uint32_t aState);
  void ShowElement(const imclient::Element& aElement, uint16_t aKind, bool aReceived);
  void ShowMessage(const imclient::Element& aMessage);
  void ShowPresence(const imclient::Element& aPresence);
  void ShowRoster();
  void Ready();
  void SendMessages();
  void Typed(const std::string& aLine);
  void SendText(const std::string& aText);
  void SetRecipients(std::vector<imclient::Jid> aRecipients);
  void SendPresence();
  void Contact(const std::string& aText, void (Chat::*aAction)(const imclient::Jid&));
  void Subscribe(const imclient::Jid& aJid);
  void Approve(const imclient::Jid& aJid);
  void Deny(const imclient::Jid& aJid);
  void Quit();
  void InputEnded();
  bool WorkDone() const;
  // `aTyped` as it can be sent, telling the user (once a run) when
  // something had to be replaced.
  std::string MakeSendableNoted(const std::string& aTyped);
  // Prints how the session ended; whether connecting again could help.
  bool ReportEnd(const imclient::SessionEnd& aEnd);
  std::string Explain(const imclient::SessionEnd& aEnd) const;
  // What to try next, for the failures an option can mend; empty for others.
  std::string Hint(nsresult aCode) const;
  std::string AllowedByTheOptions() const;
  std::string Prompt() const;

  const Options& mOptions;
  nsCOMPtr<imclient::Settings> mSettings;
  Terminal& mTerminal;
  imclient::Client mClient;
  Backoff mBackoff;
  std::vector<imclient::Jid> mRecipients;

  bool mQuit = false;
  // kNoState until the attempt's first state.
  uint32_t mLastState = kNoState;
  bool mSessionOver = false;
  imclient::SessionEnd mEnd;
  bool mReadySeen = false;
  // The first session has been ready; until then typed lines wait in
  // mEarlyLines, and the end of input waits for them.
  bool mReadySeenOnce = false;
  std::vector<std::string> mEarlyLines;
  bool mQuitWhenSent = false;
  // For --message: sent, and how many have come back (those to the
  // account itself) or are still awaited; the server answered the ping
  // that follows them.
  bool mMessagesSent = false;
  int mEchoesAwaited = 0;
  bool mPingAnswered = false;
  bool mUndelivered = false;
  std::string mEchoText;
  // The ids of messages to other domains whose fate is awaited until
  // mAbroadDeadline (--error-wait after the ping's answer).
  std::set<std::string> mAwaitedAbroad;
  uint64_t mMessagesMade = 0;
  std::chrono::steady_clock::time_point mAbroadDeadline;
  bool mToldReplaced = false;
  // What the server's features said, for explaining a failure.
  std::string mOfferedMechanisms;
  bool mServerRequiresTls = false;
  // The presence the user set, sent again in each new session.
  imclient::Show mShow = imclient::Show::kOnline;
  std::string mStatus;
  // The last presence of each contact's resource: "away: at lunch".
  std::map<std::string, std::string> mPresences;
};
