// The owner's listener for the tests: it records every text it hears and
// whether each arrived on the main thread, and can act while it hears one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "imISkypeListener.h"
#include "nsCOMPtr.h"

class RecordingListener final : public imISkypeListener {
 public:
  nsresult QueryInterface(const nsIID& aIID, void** aResult) override;
  uint32_t AddRef() override;
  // A listener's count is for the main thread only; the proxy must never
  // release it elsewhere.
  uint32_t Release() override;

  nsresult OnMessage(const nsACString& aText) override;

  // Runs the main loop until `aCount` texts have arrived.
  bool WaitForTexts(size_t aCount) const;
  uint32_t References() const { return mRefCnt; }

  std::vector<std::string> texts;
  bool allOnMainThread = true;
  bool releasedElsewhere = false;
  // What OnMessage answers.
  nsresult result = NS_OK;
  // Runs inside OnMessage, after the text has been recorded.
  std::function<void(const std::string&)> onMessage;

 private:
  ~RecordingListener() = default;
  uint32_t mRefCnt = 0;
};
