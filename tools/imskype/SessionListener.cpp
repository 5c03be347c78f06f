#include "SessionListener.h"

NS_IMPL_ISUPPORTS(SessionListener, imISkypeListener)

nsresult SessionListener::OnMessage(const nsACString& aText) {
  mSession.OnText(aText, Session::Clock::now());
  return NS_OK;
}
