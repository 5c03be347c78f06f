// A Skype desktop client for the tests, on a thread of its own with a
// window of its own. It answers the discovery with attach statuses, records
// the commands it is sent, replies to the commands it knows, sends texts of
// its own and can vanish. What it sends to the adapter's windows leaves from
// its own thread, as Skype's messages do.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "WindowThread.h"

class SimulatedSkype {
 public:
  // Answers every discovery with these attach statuses, in order, after
  // the broadcast has returned; with none it never answers by itself.
  explicit SimulatedSkype(std::vector<intptr_t> aAnswer = {});

  nsWindowHandle Window() const { return mThread.Window(); }

  // Answers every command `aCommand` with the text `aReply`.
  void Reply(const std::string& aCommand, const std::string& aReply);

  // The windows that asked Skype to attach, in order.
  std::vector<nsWindowHandle> Discoveries() const;
  bool WaitForDiscoveries(size_t aCount) const;

  struct Command {
    // All cbData bytes.
    std::string data;
    // wParam: the window it came from.
    uintptr_t sender;
  };
  std::vector<Command> Commands() const;

  // These send from Skype's thread and give the adapter window's answer (0
  // also when that window is gone).
  intptr_t SendAttach(nsWindowHandle aAdapter, intptr_t aStatus);
  // A text followed by its zero byte, from Skype's window.
  intptr_t SendText(nsWindowHandle aAdapter, const std::string& aText);
  // `aSize` bytes of `aBytes` as the data, as if from the window `aSender`.
  intptr_t SendData(nsWindowHandle aAdapter, uintptr_t aSender, const std::string& aBytes,
                    uint32_t aSize);

  // Skype quits: its window goes and its thread ends.
  void Vanish() { mThread.Close(); }

 private:
  intptr_t Handle(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam, intptr_t aLParam);
  intptr_t Send(nsWindowHandle aAdapter, uintptr_t aSender, const char* aBytes, uint32_t aSize);

  const std::vector<intptr_t> mAnswer;
  const uint32_t mDiscover;
  const uint32_t mAttach;

  mutable std::mutex mMutex;
  std::vector<nsWindowHandle> mDiscoveries;
  std::vector<Command> mCommands;
  std::map<std::string, std::string> mReplies;

  // Last: its thread uses everything above.
  WindowThread mThread;
};
