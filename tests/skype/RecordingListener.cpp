#include "RecordingListener.h"

#include "WindowThread.h"
#include "nsIThread.h"

nsresult RecordingListener::QueryInterface(const nsIID& aIID, void** aResult) {
  return NS_TableQueryInterface<imISkypeListener>(this, aIID, aResult);
}

uint32_t RecordingListener::AddRef() { return ++mRefCnt; }

uint32_t RecordingListener::Release() {
  if (!NS_IsMainThread()) releasedElsewhere = true;
  if (--mRefCnt == 0) {
    mRefCnt = 1;
    delete this;
    return 0;
  }
  return mRefCnt;
}

nsresult RecordingListener::OnMessage(const nsACString& aText) {
  texts.push_back(aText);
  if (!NS_IsMainThread()) allOnMainThread = false;
  if (onMessage) onMessage(aText);
  return result;
}

bool RecordingListener::WaitForTexts(size_t aCount) const {
  return WaitOnMainLoop([&] { return texts.size() >= aCount; });
}
