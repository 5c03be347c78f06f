#include "nsSocketTransport.h"

#include <nspr/prnetdb.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "nsAddressOrder.h"
#include "nsConnectFailure.h"
#include "nsIBadCertListener.h"
#include "nsKeepAliveTimes.h"
#include "nsMainLoopAsio.h"
#include "nsPlatformSettings.h"
#include "nsSocketSecurityInfo.h"
#include "nsSocketStreams.h"

namespace {

constexpr char kConnectTimeoutSetting[] = "network.connect_timeout_ms";
constexpr long long kDefaultConnectTimeoutMs = 30000;
// The network is not read while this many received bytes wait unread.
constexpr size_t kReceiveLimit = 65536;
// How long an address is given alone before the next one is tried beside it
// (RFC 8305's connection attempt delay).
constexpr std::chrono::milliseconds kAttemptDelay{250};
// The most one read takes from the socket.
constexpr size_t kReadBufferSize = 16384;

std::chrono::milliseconds ConnectTimeout() {
  const std::string text = NS_GetPlatformSetting(kConnectTimeoutSetting, "");
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
    value = kDefaultConnectTimeoutMs;
  }
  return std::chrono::milliseconds(value);
}

nsresult TransferFailure(const asio::error_code& aError) {
  return aError == asio::error::timed_out ? NS_ERROR_NET_TIMEOUT : NS_ERROR_NET_RESET;
}

}  // namespace

nsSocketTransport::nsSocketTransport(std::string aHost, uint16_t aPort, Security aSecurity,
                                     nsresult aProxyFailure)
    : mHost(std::move(aHost)),
      mPort(aPort),
      mSecurity(aSecurity),
      mProxyFailure(aProxyFailure),
      mServerName(mHost),
      mResolver(NS_GetMainLoop()),
      mSocket(NS_GetMainLoop()),
      mTimer(NS_GetMainLoop()) {}

nsSocketTransport::~nsSocketTransport() = default;

NS_IMPL_ISUPPORTS(nsSocketTransport, nsISocketTransport, nsITransport)

nsresult nsSocketTransport::OpenInputStream(uint32_t, uint32_t, uint32_t,
                                            nsIInputStream** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsSocketInputStream> stream = mInputStream;
  if (!stream) {
    stream = new nsSocketInputStream(this);
    mInputStream = stream.get();
  }
  mInputOpened = true;
  if (mState == State::Idle) Start();
  *aResult = stream.forget();
  return NS_OK;
}

nsresult nsSocketTransport::OpenOutputStream(uint32_t aFlags, uint32_t, uint32_t,
                                             nsIOutputStream** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsSocketOutputStream> stream = mOutputStream;
  if (!stream) {
    stream = new nsSocketOutputStream(this, (aFlags & OPEN_BLOCKING) != 0);
    mOutputStream = stream.get();
  }
  mOutputOpened = true;
  if (mState == State::Idle) Start();
  *aResult = stream.forget();
  return NS_OK;
}

nsresult nsSocketTransport::Close(nsresult aReason) {
  mReceived.clear();
  mReceivedOffset = 0;
  Stop(NS_FAILED(aReason) ? aReason : NS_BASE_STREAM_CLOSED);
  return NS_OK;
}

nsresult nsSocketTransport::SetEventSink(nsITransportEventSink* aSink, nsIEventTarget* aTarget) {
  mSink = aSink;
  mTarget = aTarget;
  return NS_OK;
}

nsresult nsSocketTransport::FillAddress(const asio::ip::tcp::endpoint& aEndpoint,
                                        PRNetAddr* aAddress) {
  std::memset(aAddress, 0, sizeof *aAddress);
  const asio::ip::address address = aEndpoint.address();
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    aAddress->inet.family = PR_AF_INET;
    aAddress->inet.port = PR_htons(aEndpoint.port());
    std::memcpy(&aAddress->inet.ip, bytes.data(), bytes.size());
  } else {
    const asio::ip::address_v6 v6 = address.to_v6();
    const auto bytes = v6.to_bytes();
    aAddress->ipv6.family = PR_AF_INET6;
    aAddress->ipv6.port = PR_htons(aEndpoint.port());
    std::memcpy(aAddress->ipv6.ip.pr_s6_addr, bytes.data(), bytes.size());
    aAddress->ipv6.scope_id = v6.scope_id();
  }
  return NS_OK;
}

nsresult nsSocketTransport::GetPeerAddr(PRNetAddr* aAddress) {
  if (!aAddress) return NS_ERROR_NULL_POINTER;
  if (!TcpUp()) return NS_ERROR_NOT_CONNECTED;
  return FillAddress(mPeer, aAddress);
}

nsresult nsSocketTransport::GetSelfAddr(PRNetAddr* aAddress) {
  if (!aAddress) return NS_ERROR_NULL_POINTER;
  if (!TcpUp()) return NS_ERROR_NOT_CONNECTED;
  return FillAddress(mSelf, aAddress);
}

nsresult nsSocketTransport::GetSecurityInfo(nsISupports** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (mSecurity == Security::None) return NS_OK;
  nsCOMPtr<nsISSLSocketControl> control = new nsSocketSecurityInfo(this);
  *aResult = control.forget();
  return NS_OK;
}

nsresult nsSocketTransport::GetSecurityCallbacks(nsIInterfaceRequestor** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIInterfaceRequestor> callbacks = mCallbacks;
  *aResult = callbacks.forget();
  return NS_OK;
}

nsresult nsSocketTransport::SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) {
  mCallbacks = aCallbacks;
  return NS_OK;
}

nsresult nsSocketTransport::SetConnectionFlags(uint32_t aFlags) {
  if (mState != State::Idle) return NS_ERROR_ALREADY_INITIALIZED;
  mConnectionFlags = aFlags;
  return NS_OK;
}

nsresult nsSocketTransport::SetKeepAlive(uint32_t aIdleSeconds, uint32_t aProbeSeconds) {
  mKeepAliveIdle = aIdleSeconds;
  mKeepAliveProbe = aProbeSeconds;
  return TcpUp() ? ApplyKeepAlive() : NS_OK;
}

nsresult nsSocketTransport::ApplyKeepAlive() {
  asio::error_code error;
  mSocket.set_option(asio::socket_base::keep_alive(mKeepAliveIdle > 0), error);
  if (error) return NS_ERROR_FAILURE;
  if (mKeepAliveIdle == 0) return NS_OK;
  return NS_SetKeepAliveTimes(mSocket, mKeepAliveIdle, mKeepAliveProbe);
}

// Connecting.

void nsSocketTransport::Start() {
  if (NS_FAILED(mProxyFailure)) {
    Stop(mProxyFailure);
    return;
  }
  mState = State::Resolving;
  ReportStatus(NS_NET_STATUS_RESOLVING_HOST);
  ArmTimer();
  nsCOMPtr<nsSocketTransport> self = this;
  mResolver.async_resolve(
      mHost, std::to_string(mPort), asio::ip::tcp::resolver::numeric_service,
      [self](const asio::error_code& aError, asio::ip::tcp::resolver::results_type aResults) {
        self->OnResolved(aError, aResults);
      });
}

void nsSocketTransport::OnResolved(const asio::error_code& aError,
                                   const asio::ip::tcp::resolver::results_type& aResults) {
  if (mState != State::Resolving) return;
  if (aError || aResults.empty()) {
    Stop(NS_ERROR_UNKNOWN_HOST);
    return;
  }
  mState = State::Connecting;
  ReportStatus(NS_NET_STATUS_CONNECTING_TO);
  nsCOMPtr<nsSocketTransport> self = this;
  if (mConnectionFlags & HAPPY_EYEBALLS) {
    std::vector<asio::ip::tcp::endpoint> addresses(aResults.begin(), aResults.end());
    mRace = std::make_shared<nsConnectRace>(
        NS_GetMainLoop(), NS_InterleaveAddressFamilies(addresses), kAttemptDelay,
        [self](const asio::error_code& aRaceError, asio::ip::tcp::socket aSocket,
               const asio::ip::tcp::endpoint& aPeer) {
          self->mRace.reset();
          if (self->mState != State::Connecting) return;
          if (!aRaceError) self->mSocket = std::move(aSocket);
          self->OnConnected(aRaceError, aPeer);
        });
    mRace->Start();
    return;
  }
  // Every address of the host is tried in turn, IPv4 and IPv6 alike.
  asio::async_connect(
      mSocket, aResults,
      [self](const asio::error_code& aConnectError, const asio::ip::tcp::endpoint& aPeer) {
        self->OnConnected(aConnectError, aPeer);
      });
}

void nsSocketTransport::OnConnected(const asio::error_code& aError,
                                    const asio::ip::tcp::endpoint& aPeer) {
  if (mState != State::Connecting) return;
  if (aError) {
    Stop(NS_ConnectFailure(aError));
    return;
  }
  asio::error_code ignored;
  mPeer = aPeer;
  mSelf = mSocket.local_endpoint(ignored);
  // Stanzas are small and interactive.
  mSocket.set_option(asio::ip::tcp::no_delay(true), ignored);
  if (mKeepAliveIdle > 0) ApplyKeepAlive();
  // Reads take what the socket has once it is readable, and never wait.
  mSocket.non_blocking(true, ignored);
  if (mSecurity != Security::Ssl) {
    BecomeConnected();
    return;
  }
  mState = State::Handshaking;
  if (NS_FAILED(BeginTls())) return;
  ReadMore();
}

void nsSocketTransport::BecomeConnected() {
  CancelTimer();
  mState = State::Connected;
  ReportStatus(NS_NET_STATUS_CONNECTED_TO);
  Flush();
  ReadMore();
  if (mOutputClosed) FinishSending();
}

// TLS.

nsresult nsSocketTransport::BeginTls() {
  mTls =
      std::make_unique<nsTlsSession>([this](nsresult aProblem, const std::string& aCertificateDER) {
        return AskAboutCertificate(aProblem, aCertificateDER);
      });
  nsresult rv = mTls->Init(mServerName, mAlpn);
  if (NS_FAILED(rv)) {
    if (mSecurity == Security::Ssl) {
      Stop(rv);
    } else {
      mTls.reset();
    }
    return rv;
  }
  // TLS from the first byte is still within the connect timeout; a StartTLS
  // handshake gets a timeout of its own.
  if (mState == State::Connected) ArmTimer();
  ContinueHandshake();
  return NS_OK;
}

void nsSocketTransport::ContinueHandshake() {
  // The owner's certificate listener runs inside the handshake and may let
  // go of the transport or close it.
  nsCOMPtr<nsSocketTransport> self = this;
  const nsresult rv = mTls->Handshake();
  if (mState == State::Stopped) return;
  mTls->TakeOutput(mQueue);
  if (rv == NS_BASE_STREAM_WOULD_BLOCK) {
    Flush();
    return;
  }
  if (NS_FAILED(rv)) {
    // The alert tells the server why; it is sent if the socket takes it at
    // once, since the connection ends now.
    if (!mWriting && !mQueue.empty()) {
      asio::error_code ignored;
      mSocket.non_blocking(true, ignored);
      mSocket.write_some(asio::buffer(mQueue), ignored);
    }
    Stop(rv);
    return;
  }
  OnHandshakeDone();
}

void nsSocketTransport::OnHandshakeDone() {
  mTlsReady = true;
  if (mState == State::Handshaking) {
    BecomeConnected();
  } else {
    CancelTimer();
  }
  if (mState == State::Stopped) return;
  if (!mHeld.empty()) {
    const std::string held = std::move(mHeld);
    mHeld.clear();
    const nsresult rv = mTls->Write(held.data(), held.size());
    if (NS_FAILED(rv)) {
      Stop(rv);
      return;
    }
    mTls->TakeOutput(mQueue);
  }
  // The server's first records may have come with its last handshake
  // message.
  DecryptReceived();
  Flush();
  FinishSending();
}

bool nsSocketTransport::AskAboutCertificate(nsresult aProblem, const std::string& aCertificateDER) {
  if (!mCallbacks || mState == State::Stopped) return false;
  nsCOMPtr<nsIBadCertListener> listener;
  if (NS_FAILED(
          mCallbacks->GetInterface(NS_GET_IID(nsIBadCertListener), getter_AddRefs(listener))) ||
      !listener) {
    return false;
  }
  nsCOMPtr<nsISSLSocketControl> control = new nsSocketSecurityInfo(this);
  PRBool accept = PR_FALSE;
  const nsresult rv =
      listener->NotifyCertProblem(control, aProblem, mServerName, aCertificateDER, &accept);
  return NS_SUCCEEDED(rv) && accept && mState != State::Stopped;
}

nsresult nsSocketTransport::StartTLS() {
  if (mSecurity != Security::StartTls || mTls) return NS_ERROR_ALREADY_INITIALIZED;
  if (mState != State::Connected) return NS_ERROR_NOT_CONNECTED;
  nsresult rv = BeginTls();
  if (NS_FAILED(rv)) return rv;
  ReadMore();
  return NS_OK;
}

nsresult nsSocketTransport::SetExpectedServerName(const nsACString& aName) {
  if (aName.empty()) return NS_ERROR_INVALID_ARG;
  if (mTls) return NS_ERROR_ALREADY_INITIALIZED;
  mServerName = aName;
  return NS_OK;
}

nsresult nsSocketTransport::SetAlpnProtocols(const nsACString& aProtocols) {
  if (mTls) return NS_ERROR_ALREADY_INITIALIZED;
  std::string wire;
  size_t start = 0;
  while (true) {
    const size_t comma = aProtocols.find(',', start);
    const size_t end = comma == std::string::npos ? aProtocols.size() : comma;
    const size_t length = end - start;
    if (length == 0 || length > 255) return NS_ERROR_INVALID_ARG;
    wire += static_cast<char>(length);
    wire.append(aProtocols, start, length);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  mAlpn = std::move(wire);
  return NS_OK;
}

nsresult nsSocketTransport::GetTlsProtocolVersion(uint16_t* aVersion) {
  if (!aVersion) return NS_ERROR_NULL_POINTER;
  if (!mTls || !mTlsReady) return NS_ERROR_NOT_AVAILABLE;
  return mTls->GetProtocolVersion(aVersion);
}

nsresult nsSocketTransport::GetChannelBinding(const nsACString& aType, nsACString& aData) {
  if (!mTls || !mTlsReady) return NS_ERROR_NOT_AVAILABLE;
  return mTls->GetChannelBinding(aType, aData);
}

// Receiving.

bool nsSocketTransport::InputReady() const {
  return mInputClosed || mReceived.size() > mReceivedOffset || mPeerEnded ||
         mState == State::Stopped;
}

bool nsSocketTransport::MayRead() const {
  if (mReading || !TcpUp() || mPeerEnded) return false;
  // A handshake must go on whatever the owner does with the input.
  const bool handshaking = mTls && !mTlsReady;
  return handshaking || (!mInputClosed && mReceived.size() - mReceivedOffset < kReceiveLimit);
}

void nsSocketTransport::ReadMore() {
  if (!MayRead()) return;
  mReading = true;
  nsCOMPtr<nsSocketTransport> self = this;
  // The loop waits for the socket to become readable and the bytes are then
  // taken at once: a connection holds no buffer of its own while it waits.
  mSocket.async_wait(asio::ip::tcp::socket::wait_read,
                     [self](const asio::error_code& aError) { self->OnReadable(aError); });
}

void nsSocketTransport::OnReadable(const asio::error_code& aError) {
  if (aError) return OnRead(aError, 0);
  asio::error_code error;
  // Every transport runs on the loop's thread, and each read is passed on
  // (to mReceived or the TLS session) before the next one can start.
  static std::array<char, kReadBufferSize> sReadBuffer;
  const size_t length = mSocket.read_some(asio::buffer(sReadBuffer), error);
  if (error == asio::error::would_block || error == asio::error::try_again) {
    mReading = false;
    return ReadMore();
  }
  mReadData = sReadBuffer.data();
  OnRead(error, length);
}

void nsSocketTransport::OnRead(const asio::error_code& aError, size_t aLength) {
  mReading = false;
  if (!TcpUp()) return;
  if (aError) {
    if (aError == asio::error::eof) {
      OnPeerEnded();
    } else {
      Stop(TransferFailure(aError));
    }
    return;
  }
  if (mTls) {
    mTls->Receive(mReadData, aLength);
    if (mTlsReady) {
      DecryptReceived();
    } else {
      ContinueHandshake();
    }
    if (!TcpUp()) return;
  } else if (!mInputClosed) {
    mReceived.append(mReadData, aLength);
  }
  NotifyReader();
  // A full read says that more is likely waiting: it is taken now, up to
  // the read-ahead limit, rather than after another turn of the loop.
  if (!mTls && aLength == kReadBufferSize && MayRead()) {
    mReading = true;
    return OnReadable({});
  }
  ReadMore();
}

void nsSocketTransport::DecryptReceived() {
  std::string plain;
  bool ended = false;
  const nsresult rv = mTls->Read(plain, &ended);
  if (!mInputClosed) mReceived += plain;
  // Reading may have answered the server (a key update, for instance).
  mTls->TakeOutput(mQueue);
  if (NS_FAILED(rv)) {
    Stop(rv);
    return;
  }
  Flush();
  if (ended) mPeerEnded = true;
  NotifyReader();
}

void nsSocketTransport::OnPeerEnded() {
  if (mTls && !mTlsReady) {
    Stop(NS_ERROR_TLS_HANDSHAKE_FAILED);
    return;
  }
  // A TCP end without close_notify is taken as the end too: the XML stream
  // has its own end, so a cut is still seen above.
  mPeerEnded = true;
  NotifyReader();
}

nsresult nsSocketTransport::ReadInput(char* aBuffer, uint32_t aCount, uint32_t* aRead) {
  *aRead = 0;
  if (mInputClosed) return NS_BASE_STREAM_CLOSED;
  const size_t unread = mReceived.size() - mReceivedOffset;
  if (unread > 0) {
    const size_t count = std::min<size_t>(aCount, unread);
    std::memcpy(aBuffer, mReceived.data() + mReceivedOffset, count);
    mReceivedOffset += count;
    if (mReceivedOffset == mReceived.size()) {
      // Nothing is kept for the next bytes: an idle connection holds none.
      std::string().swap(mReceived);
      mReceivedOffset = 0;
    } else if (mReceivedOffset >= kReceiveLimit) {
      mReceived.erase(0, mReceivedOffset);
      mReceivedOffset = 0;
    }
    *aRead = static_cast<uint32_t>(count);
    ReadMore();
    return NS_OK;
  }
  if (mState == State::Stopped) return mStatus;
  if (mPeerEnded) return NS_OK;
  return NS_BASE_STREAM_WOULD_BLOCK;
}

nsresult nsSocketTransport::InputAvailable(uint32_t* aAvailable) {
  *aAvailable = 0;
  if (mInputClosed) return NS_BASE_STREAM_CLOSED;
  const size_t unread = mReceived.size() - mReceivedOffset;
  if (unread > 0) {
    *aAvailable = static_cast<uint32_t>(std::min<size_t>(unread, UINT32_MAX));
    return NS_OK;
  }
  if (mState == State::Stopped) return mStatus;
  return NS_OK;
}

nsresult nsSocketTransport::WaitForInput(nsIInputStreamCallback* aCallback,
                                         nsIAsyncInputStream* aStream) {
  mReader = aCallback;
  mReaderStream = aCallback ? aStream : nullptr;
  NotifyReader();
  return NS_OK;
}

void nsSocketTransport::NotifyReader() {
  if (!mReader || !InputReady()) return;
  // Always from the loop: the reader may be in the middle of a call into
  // this transport.
  asio::post(NS_GetMainLoop(), [reader = std::move(mReader), stream = std::move(mReaderStream)] {
    reader->OnInputStreamReady(stream);
  });
  mReader = nullptr;
  mReaderStream = nullptr;
}

void nsSocketTransport::CloseInput() {
  if (mInputClosed) return;
  mInputClosed = true;
  mReceived.clear();
  mReceivedOffset = 0;
  NotifyReader();
  if (mOutputClosed || !mOutputOpened) EndWhenSent();
}

void nsSocketTransport::ForgetInputStream(nsSocketInputStream* aStream) {
  if (mInputStream == aStream) mInputStream = nullptr;
}

// Sending.

nsresult nsSocketTransport::WriteOutput(const char* aBuffer, uint32_t aCount, uint32_t* aWritten) {
  *aWritten = 0;
  if (mOutputClosed) return NS_BASE_STREAM_CLOSED;
  if (mState == State::Stopped) return mStatus;
  if (aCount == 0) return NS_OK;
  if (HoldingOutput()) {
    mHeld.append(aBuffer, aCount);
  } else if (mTls) {
    const nsresult rv = mTls->Write(aBuffer, aCount);
    mTls->TakeOutput(mQueue);
    if (NS_FAILED(rv)) {
      Stop(rv);
      return rv;
    }
  } else {
    mQueue.append(aBuffer, aCount);
  }
  *aWritten = aCount;
  Flush();
  return NS_OK;
}

void nsSocketTransport::Flush() {
  if (mWriting || mQueue.empty() || !TcpUp()) return;
  mSending.swap(mQueue);
  mWriting = true;
  nsCOMPtr<nsSocketTransport> self = this;
  asio::async_write(mSocket, asio::buffer(mSending),
                    [self](const asio::error_code& aError, size_t) { self->OnWritten(aError); });
}

void nsSocketTransport::OnWritten(const asio::error_code& aError) {
  mWriting = false;
  // Its memory goes too: an idle connection keeps no room for a write.
  std::string().swap(mSending);
  if (!TcpUp()) return;
  if (aError) {
    Stop(TransferFailure(aError));
    return;
  }
  Flush();
  FinishSending();
}

void nsSocketTransport::CloseOutput() {
  if (mOutputClosed) return;
  mOutputClosed = true;
  if (mInputClosed || !mInputOpened) {
    EndWhenSent();
  } else {
    FinishSending();
  }
}

void nsSocketTransport::ForgetOutputStream(nsSocketOutputStream* aStream) {
  if (mOutputStream == aStream) mOutputStream = nullptr;
}

void nsSocketTransport::EndWhenSent() {
  if (mState == State::Stopped) return;
  // Before the connection is up there is nobody to deliver anything to.
  if (mState != State::Connected && !(mState == State::Handshaking && !mHeld.empty())) {
    Stop(NS_BASE_STREAM_CLOSED);
    return;
  }
  // A peer that stops reading must not keep the connection for ever.
  ArmTimer();
  FinishSending();
}

void nsSocketTransport::FinishSending() {
  if (!mOutputClosed || !TcpUp() || (mTls && !mTlsReady)) return;
  if (mWriting || !mQueue.empty() || !mHeld.empty()) return;
  if (mTls && !mCloseNotifyQueued) {
    mCloseNotifyQueued = true;
    mTls->Shutdown();
    mTls->TakeOutput(mQueue);
    if (!mQueue.empty()) {
      Flush();
      return;
    }
  }
  if (mInputClosed || !mInputOpened) {
    Stop(NS_BASE_STREAM_CLOSED);
    return;
  }
  if (!mSendShutDown) {
    mSendShutDown = true;
    asio::error_code ignored;
    mSocket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }
}

// Stopping, status events and the timer.

void nsSocketTransport::Stop(nsresult aStatus) {
  if (mState == State::Stopped) return;
  mState = State::Stopped;
  mStatus = aStatus;
  CancelTimer();
  mResolver.cancel();
  if (mRace) {
    mRace->Cancel();
    mRace.reset();
  }
  asio::error_code ignored;
  mSocket.close(ignored);
  mHeld.clear();
  mQueue.clear();
  // Nothing more is reported; an owner that is its own sink is let go.
  mSink = nullptr;
  mTarget = nullptr;
  NotifyReader();
}

void nsSocketTransport::ReportStatus(nsresult aStatus) {
  if (!mSink) return;
  nsCOMPtr<nsITransportEventSink> sink = mSink;
  nsCOMPtr<nsISocketTransport> self = this;
  nsCOMPtr<nsIRunnable> event = NS_NewRunnableFunction(
      [sink, self, aStatus] { sink->OnTransportStatus(self, aStatus, 0, 0); });
  nsCOMPtr<nsIEventTarget> target = mTarget;
  if (!target) {
    nsCOMPtr<nsIThread> mainThread;
    NS_GetMainThread(getter_AddRefs(mainThread));
    target = mainThread;
  }
  target->Dispatch(event, nsIEventTarget::DISPATCH_NORMAL);
}

void nsSocketTransport::ArmTimer() {
  const uint64_t generation = ++mTimerGeneration;
  mTimer.expires_after(ConnectTimeout());
  nsCOMPtr<nsSocketTransport> self = this;
  mTimer.async_wait([self, generation](const asio::error_code& aError) {
    if (!aError && generation == self->mTimerGeneration) self->Stop(NS_ERROR_NET_TIMEOUT);
  });
}

void nsSocketTransport::CancelTimer() {
  ++mTimerGeneration;
  mTimer.cancel();
}
