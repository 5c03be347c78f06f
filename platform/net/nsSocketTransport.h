// A TCP connection on the main thread's event loop, optionally with TLS from
// the first byte ("ssl") or from StartTLS on ("starttls"). Its streams
// (nsSocketStreams.h) and its TLS control (nsSocketSecurityInfo.h) are thin
// objects that come back here; every handler of the loop holds the
// transport, so it lives until its last operation has finished.
#pragma once

#include <array>
#include <asio.hpp>
#include <memory>
#include <string>

#include "nsConnectRace.h"
#include "nsIAsyncInputStream.h"
#include "nsISocketTransport.h"
#include "nsTlsSession.h"

class nsSocketInputStream;
class nsSocketOutputStream;

class nsSocketTransport final : public nsISocketTransport {
 public:
  NS_DECL_ISUPPORTS

  enum class Security { None, Ssl, StartTls };

  // `aProxyFailure`, when a failure, is what the transport stops with as
  // soon as it would connect.
  nsSocketTransport(std::string aHost, uint16_t aPort, Security aSecurity, nsresult aProxyFailure);

  // nsITransport
  nsresult OpenInputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,
                           nsIInputStream** aResult) override;
  nsresult OpenOutputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,
                            nsIOutputStream** aResult) override;
  nsresult Close(nsresult aReason) override;
  nsresult SetEventSink(nsITransportEventSink* aSink, nsIEventTarget* aTarget) override;

  // nsISocketTransport
  nsresult GetPeerAddr(PRNetAddr* aAddress) override;
  nsresult GetSelfAddr(PRNetAddr* aAddress) override;
  nsresult GetSecurityInfo(nsISupports** aResult) override;
  nsresult GetSecurityCallbacks(nsIInterfaceRequestor** aResult) override;
  nsresult SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) override;
  nsresult SetConnectionFlags(uint32_t aFlags) override;
  nsresult SetKeepAlive(uint32_t aIdleSeconds, uint32_t aProbeSeconds) override;

  // The input stream's side.
  nsresult ReadInput(char* aBuffer, uint32_t aCount, uint32_t* aRead);
  nsresult InputAvailable(uint32_t* aAvailable);
  nsresult WaitForInput(nsIInputStreamCallback* aCallback, nsIAsyncInputStream* aStream);
  void CloseInput();
  void ForgetInputStream(nsSocketInputStream* aStream);

  // The output stream's side.
  nsresult WriteOutput(const char* aBuffer, uint32_t aCount, uint32_t* aWritten);
  void CloseOutput();
  void ForgetOutputStream(nsSocketOutputStream* aStream);

  // The TLS control's side.
  nsresult StartTLS();
  nsresult SetExpectedServerName(const nsACString& aName);
  nsresult SetAlpnProtocols(const nsACString& aProtocols);
  nsresult GetTlsProtocolVersion(uint16_t* aVersion);
  nsresult GetChannelBinding(const nsACString& aType, nsACString& aData);

 private:
  ~nsSocketTransport() override;

  enum class State { Idle, Resolving, Connecting, Handshaking, Connected, Stopped };

  bool TcpUp() const { return mState == State::Handshaking || mState == State::Connected; }
  // TLS is wanted but not ready, so application bytes must wait.
  bool HoldingOutput() const { return (mSecurity == Security::Ssl || mTls) && !mTlsReady; }
  bool InputReady() const;

  void Start();
  void OnResolved(const asio::error_code& aError,
                  const asio::ip::tcp::resolver::results_type& aResults);
  void OnConnected(const asio::error_code& aError, const asio::ip::tcp::endpoint& aPeer);
  nsresult BeginTls();
  void ContinueHandshake();
  void OnHandshakeDone();
  void BecomeConnected();
  bool MayRead() const;
  void ReadMore();
  void OnReadable(const asio::error_code& aError);
  void OnRead(const asio::error_code& aError, size_t aLength);
  void DecryptReceived();
  void OnPeerEnded();
  void Flush();
  void OnWritten(const asio::error_code& aError);
  void EndWhenSent();
  void FinishSending();
  void Stop(nsresult aStatus);
  void ReportStatus(nsresult aStatus);
  void NotifyReader();
  void ArmTimer();
  void CancelTimer();
  nsresult ApplyKeepAlive();
  bool AskAboutCertificate(nsresult aProblem, const std::string& aCertificateDER);
  static nsresult FillAddress(const asio::ip::tcp::endpoint& aEndpoint, PRNetAddr* aAddress);

  const std::string mHost;
  const uint16_t mPort;
  const Security mSecurity;
  const nsresult mProxyFailure;
  std::string mServerName;
  // The ALPN protocol list in its wire form (each name after its length).
  std::string mAlpn;
  uint32_t mConnectionFlags = 0;

  nsCOMPtr<nsITransportEventSink> mSink;
  nsCOMPtr<nsIEventTarget> mTarget;
  nsCOMPtr<nsIInterfaceRequestor> mCallbacks;

  asio::ip::tcp::resolver mResolver;
  asio::ip::tcp::socket mSocket;
  // The attempts of HAPPY_EYEBALLS while they run.
  std::shared_ptr<nsConnectRace> mRace;
  asio::steady_timer mTimer;
  // Tells a timer handler that was already queued when the timer was
  // re-armed or cancelled that it is stale.
  uint64_t mTimerGeneration = 0;

  State mState = State::Idle;
  // TCP keep-alive: idle seconds before the first probe (0: off) and
  // seconds between probes.
  uint32_t mKeepAliveIdle = 0;
  uint32_t mKeepAliveProbe = 0;
  // Set when the transport stops; the failure the streams then give.
  nsresult mStatus = NS_OK;
  asio::ip::tcp::endpoint mPeer;
  asio::ip::tcp::endpoint mSelf;

  std::unique_ptr<nsTlsSession> mTls;
  bool mTlsReady = false;
  bool mCloseNotifyQueued = false;

  // Receiving: the network is read while fewer than kReceiveLimit bytes
  // wait unread in mReceived (from mReceivedOffset on). A read's bytes are
  // in the loop's shared buffer, at mReadData, until OnRead has passed
  // them on.
  const char* mReadData = nullptr;
  bool mReading = false;
  std::string mReceived;
  size_t mReceivedOffset = 0;
  bool mPeerEnded = false;

  // Sending, newest first: application bytes held until TLS is ready, wire
  // bytes queued, and the bytes of the write in flight.
  std::string mHeld;
  std::string mQueue;
  std::string mSending;
  bool mWriting = false;
  bool mSendShutDown = false;

  nsSocketInputStream* mInputStream = nullptr;
  nsSocketOutputStream* mOutputStream = nullptr;
  bool mInputOpened = false;
  bool mOutputOpened = false;
  bool mInputClosed = false;
  bool mOutputClosed = false;

  nsCOMPtr<nsIInputStreamCallback> mReader;
  nsCOMPtr<nsIAsyncInputStream> mReaderStream;
};
