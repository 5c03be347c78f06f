// What the user sees: the connection states as they happen, the bound
// resource, received messages, the trace, and how the session ended, with
// the SASL mechanisms the server offered and the socket's words about a
// failure.
#pragma once

#include <functional>
#include <string>

#include "Options.h"
#include "imIXmppSocketDetailObserver.h"
#include "imIXmppSocketObserver.h"

class Console final : public imIXmppSocketObserver, public imIXmppSocketDetailObserver {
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
  nsresult OnErrorDetail(nsresult aError, const nsACString& aDetail) override;

  using MessageHandler = std::function<void(const std::string& aFrom, const std::string& aBody)>;

  bool Ready() const { return mReady; }
  bool Closed() const { return mClosed; }
  // The first failure the session reported, if any, and what the socket
  // said about it.
  nsresult Failure() const { return mFailure; }
  const std::string& FailureDetail() const { return mFailureDetail; }
  // The SASL mechanisms of the last stream features, "SCRAM-SHA-1, PLAIN";
  // empty before any.
  const std::string& OfferedMechanisms() const { return mOfferedMechanisms; }
  // Hears the message bodies received, in order.
  void SetMessageHandler(MessageHandler aHandler) { mOnMessage = std::move(aHandler); }

 private:
  ~Console() override = default;
  const Options& mOptions;
  bool mReady = false;
  bool mClosed = false;
  bool mBound = false;
  nsresult mFailure = NS_OK;
  std::string mFailureDetail;
  std::string mOfferedMechanisms;
  MessageHandler mOnMessage;
};
