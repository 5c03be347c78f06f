// imskype's listener: the adapter calls it on the main thread, and it hands
// every text to the session.
#pragma once

#include "Session.h"
#include "imISkypeListener.h"

class SessionListener final : public imISkypeListener {
 public:
  explicit SessionListener(Session& aSession) : mSession(aSession) {}

  NS_DECL_ISUPPORTS

  nsresult OnMessage(const nsACString& aText) override;

 private:
  ~SessionListener() = default;

  Session& mSession;
};
