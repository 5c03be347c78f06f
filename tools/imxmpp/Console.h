// What the user sees: the connection states as they happen, the bound
// resource, received messages, the trace, and how the session ended.
#pragma once

#include <functional>
#include <string>

#include "Options.h"
#include "imIXmppSocketObserver.h"

class Console final : public imIXmppSocketObserver {
 public:
  explicit Console(const Options& aOptions) : mOptions(aOptions) {}

  NS_DECL_ISUPPORTS

  nsresult OnReady() override;
  nsresult OnDisconnected(nsresult aStatus) override;
  nsresult OnError(nsresult aError, uint32_t aData) override;
  nsresult OnResourceBound(const nsAString& aResource) override;
  nsresult OnElementReceived(nsIDOMElement* aElement, uint16_t aKind) override;
  nsresult OnElementSent(nsIDOMElement* aElement, uint16_t aKind, PRBool aFromSend) override;
  nsresult OnStateChange(uint32_t aState) override;

  using MessageHandler = std::function<void(const std::string& aFrom, const std::string& aBody)>;

  bool Ready() const { return mReady; }
  bool Closed() const { return mClosed; }
  // The first failure the session reported, if any.
  nsresult Failure() const { return mFailure; }
  // Hears the message bodies received, in order.
  void SetMessageHandler(MessageHandler aHandler) { mOnMessage = std::move(aHandler); }

 private:
  ~Console() override = default;
  const Options& mOptions;
  bool mReady = false;
  bool mClosed = false;
  nsresult mFailure = NS_OK;
  MessageHandler mOnMessage;
};
