#include "xmpp/imXmppKeepAlive.h"

#include <algorithm>
#include <string>

#include "nsString.h"

#include "imIXmppSocket.h"
#include "nsComponentManager.h"
#include "xmpp/imXmppSocket.h"

namespace {
constexpr char16_t kClientNamespace[] = u"jabber:client";
constexpr char16_t kPingNamespace[] = u"urn:xmpp:ping";
constexpr char16_t kXmlnsNamespace[] = u"http://www.w3.org/2000/xmlns/";
constexpr char16_t kXmlns[] = u"xmlns";
constexpr char16_t kIq[] = u"iq";
constexpr char16_t kPing[] = u"ping";
constexpr char16_t kId[] = u"id";
constexpr char16_t kType[] = u"type";
constexpr char16_t kTypeGet[] = u"get";
constexpr char16_t kPingIdPrefix[] = u"ping_";

// Seconds as the timer's milliseconds, capped where they would not fit.
uint32_t Milliseconds(uint64_t aSeconds) {
  return static_cast<uint32_t>(std::min<uint64_t>(aSeconds * 1000, UINT32_MAX));
}
}  // namespace

NS_IMPL_ISUPPORTS(imXmppKeepAlive::Tick, nsITimerCallback)

nsresult imXmppKeepAlive::Tick::Notify(nsITimer*) {
  if (mOwner) mOwner->OnTimer();
  return NS_OK;
}

imXmppKeepAlive::~imXmppKeepAlive() {
  if (mTick) mTick->mOwner = nullptr;
}

bool imXmppKeepAlive::Ask(imIXmppSocketOptions* aOptions, nsresult& aResult) {
  aResult = NS_OK;
  if (!aOptions) return false;
  uint32_t interval = 0;
  aResult = aOptions->GetKeepAliveInterval(&interval);
  if (NS_FAILED(aResult) || interval == 0) return false;
  uint32_t timeout = 0;
  aResult = aOptions->GetKeepAliveTimeout(&timeout);
  if (NS_FAILED(aResult)) return false;
  if (timeout == 0) timeout = interval;
  if (!mTimer) {
    mTimer = do_CreateInstance<nsITimer>(NS_TIMER_CONTRACTID, &aResult);
    if (!mTimer) {
      if (NS_SUCCEEDED(aResult)) aResult = NS_ERROR_FAILURE;
      return false;
    }
  }
  mIntervalSeconds = interval;
  mTimeoutSeconds = timeout;
  return true;
}

nsresult imXmppKeepAlive::Watch(imIXmppSocketOptions* aOptions) {
  Stop();
  nsresult rv = NS_OK;
  if (!Ask(aOptions, rv)) return rv;
  Wait(State::kNegotiating);
  return NS_OK;
}

nsresult imXmppKeepAlive::Start(imIXmppSocketOptions* aOptions, nsISocketTransport* aTransport) {
  Stop();
  nsresult rv = NS_OK;
  if (!Ask(aOptions, rv)) return rv;
  // The system's probes give up after about the same time as the ping.
  if (aTransport) {
    aTransport->SetKeepAlive(mIntervalSeconds,
                             std::max<uint32_t>(1, mTimeoutSeconds / NS_SOCKET_KEEPALIVE_PROBES));
  }
  Wait(State::kIdle);
  return NS_OK;
}

void imXmppKeepAlive::Stop() {
  if (mState == State::kOff) return;
  mState = State::kOff;
  mTimer->Cancel();
}

void imXmppKeepAlive::NoteInput() {
  if (mState == State::kNegotiating) {
    Wait(State::kNegotiating);
  } else if (mState != State::kOff) {
    Wait(State::kIdle);
  }
}

void imXmppKeepAlive::Wait(State aState) {
  mState = aState;
  uint64_t seconds = mIntervalSeconds;
  if (aState == State::kAwaitingReply) seconds = mTimeoutSeconds;
  if (aState == State::kNegotiating) seconds += mTimeoutSeconds;
  if (!mTick) mTick = new Tick(this);
  mTimer->InitWithCallback(mTick, Milliseconds(seconds), nsITimer::TYPE_ONE_SHOT);
}

void imXmppKeepAlive::OnTimer() {
  // Nobody else holds the socket while the timer runs; it goes, if the
  // owner let go of it in there, when this returns.
  const nsCOMPtr<imIXmppSocket> alive = &mSocket;
  switch (mState) {
    case State::kOff:
      break;
    case State::kNegotiating:
    case State::kAwaitingReply:
      mState = State::kOff;
      mSocket.Fail(NS_ERROR_NET_TIMEOUT);
      break;
    case State::kIdle:
      // A ping that cannot be written means the transport is stopping,
      // which the owner hears of in any case.
      Wait(State::kAwaitingReply);
      SendPing();
      break;
  }
}

nsresult imXmppKeepAlive::SendPing() {
  nsIDOMDocument* document = mSocket.Document();
  nsCOMPtr<nsIDOMElement> iq;
  nsCOMPtr<nsIDOMElement> ping;
  const nsString id = kPingIdPrefix + NS_ConvertUTF8toUTF16(std::to_string(++mPings));
  nsresult rv =
      document->CreateElementNS(nsString(kClientNamespace), nsString(kIq), getter_AddRefs(iq));
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kType), nsString(kTypeGet));
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kId), id);
  if (NS_SUCCEEDED(rv)) {
    rv = document->CreateElementNS(nsString(kPingNamespace), nsString(kPing), getter_AddRefs(ping));
  }
  if (NS_SUCCEEDED(rv)) {
    rv =
        ping->SetAttributeNS(nsString(kXmlnsNamespace), nsString(kXmlns), nsString(kPingNamespace));
  }
  if (NS_SUCCEEDED(rv)) rv = iq->AppendChild(ping, nullptr);
  if (NS_FAILED(rv)) return rv;
  return mSocket.SendElement(iq, ELEMENT_KIND_TOP_LEVEL);
}
