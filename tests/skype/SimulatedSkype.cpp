#include "SimulatedSkype.h"

#include <algorithm>
#include <memory>

namespace {

// Skype's own reactions, queued on its thread so that they happen after
// the message that caused them has been answered.
constexpr uint32_t kAnswerDiscovery = NS_WM_APP + 1;
constexpr uint32_t kSendReply = NS_WM_APP + 2;

}  // namespace

SimulatedSkype::SimulatedSkype(std::vector<intptr_t> aAnswer)
    : mAnswer(std::move(aAnswer)),
      mDiscover(NS_RegisterWindowMessage("SkypeControlAPIDiscover")),
      mAttach(NS_RegisterWindowMessage("SkypeControlAPIAttach")),
      mThread([this](nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                     intptr_t aLParam) { return Handle(aWindow, aMessage, aWParam, aLParam); }) {}

void SimulatedSkype::Reply(const std::string& aCommand, const std::string& aReply) {
  std::lock_guard lock(mMutex);
  mReplies[aCommand] = aReply;
}

std::vector<nsWindowHandle> SimulatedSkype::Discoveries() const {
  std::lock_guard lock(mMutex);
  return mDiscoveries;
}

bool SimulatedSkype::WaitForDiscoveries(size_t aCount) const {
  return WaitOnMainLoop([&] { return Discoveries().size() >= aCount; });
}

std::vector<SimulatedSkype::Command> SimulatedSkype::Commands() const {
  std::lock_guard lock(mMutex);
  return mCommands;
}

intptr_t SimulatedSkype::SendAttach(nsWindowHandle aAdapter, intptr_t aStatus) {
  return mThread.Run(
      [=, this] { return NS_SendMessage(aAdapter, mAttach, mThread.Window(), aStatus); });
}

intptr_t SimulatedSkype::SendText(nsWindowHandle aAdapter, const std::string& aText) {
  return mThread.Run([&] {
    return Send(aAdapter, mThread.Window(), aText.c_str(), static_cast<uint32_t>(aText.size() + 1));
  });
}

intptr_t SimulatedSkype::SendData(nsWindowHandle aAdapter, uintptr_t aSender,
                                  const std::string& aBytes, uint32_t aSize) {
  return mThread.Run([&] { return Send(aAdapter, aSender, aBytes.data(), aSize); });
}

intptr_t SimulatedSkype::Send(nsWindowHandle aAdapter, uintptr_t aSender, const char* aBytes,
                              uint32_t aSize) {
  nsCopyData data{0, aSize, const_cast<char*>(aBytes)};
  return NS_SendMessage(aAdapter, NS_WM_COPYDATA, aSender, reinterpret_cast<intptr_t>(&data));
}

intptr_t SimulatedSkype::Handle(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam,
                                intptr_t aLParam) {
  if (aMessage == mDiscover) {
    {
      std::lock_guard lock(mMutex);
      mDiscoveries.push_back(aWParam);
    }
    WakeMainLoop();
    if (!mAnswer.empty()) NS_PostMessage(aWindow, kAnswerDiscovery, aWParam, 0);
    return 0;
  }
  if (aMessage == kAnswerDiscovery) {
    for (intptr_t status : mAnswer) NS_SendMessage(aWParam, mAttach, aWindow, status);
    return 0;
  }
  if (aMessage == NS_WM_COPYDATA) {
    const auto& data = *reinterpret_cast<const nsCopyData*>(aLParam);
    const auto* bytes = static_cast<const char*>(data.lpData);
    std::string command(bytes, bytes + data.cbData);
    std::unique_ptr<std::string> reply;
    {
      std::lock_guard lock(mMutex);
      mCommands.push_back({command, aWParam});
      auto found = mReplies.find(std::string(command.c_str()));
      if (found != mReplies.end()) reply = std::make_unique<std::string>(found->second);
    }
    WakeMainLoop();
    if (reply) {
      NS_PostMessage(aWindow, kSendReply, aWParam, reinterpret_cast<intptr_t>(reply.release()));
    }
    return 1;
  }
  if (aMessage == kSendReply) {
    std::unique_ptr<std::string> reply(reinterpret_cast<std::string*>(aLParam));
    Send(aWParam, aWindow, reply->c_str(), static_cast<uint32_t>(reply->size() + 1));
    return 0;
  }
  return NS_DefWindowProc(aWindow, aMessage, aWParam, aLParam);
}
