// Every server of the domain, for an owner that asks for it: the
// "xmpp-client" lookup and, when asked, the direct-TLS "xmpps-client" one
// (XEP-0368), the servers they name tried in turn until one connects, and
// the TLS from the first byte that a direct-TLS server is spoken to with.
#include <string>
#include <utility>
#include <vector>

#include "imIXmppSocketDetailObserver.h"
#include "nsIRequest.h"
#include "xmpp/imXmppDirectTlsLookup.h"
#include "xmpp/imXmppSocket.h"
#include "xmpp/imXmppTlsControl.h"

namespace {
constexpr char kLookupService[] = "xmpp-client";
constexpr char kDirectTlsService[] = "xmpps-client";
constexpr char kLookupProtocol[] = "tcp";
constexpr uint32_t kLookupFlags = 1;
// The ALPN protocol of a client's direct-TLS connection (XEP-0368).
constexpr char kAlpnXmppClient[] = "xmpp-client";
}  // namespace

nsresult imXmppSocket::StartServiceLookups(nsIDNSService* aDns, bool aDirectTls) {
  mConnectionState = ConnectionState::kLookingUp;
  mCandidates.Begin(aDirectTls ? 2 : 1);
  // A request the service refuses counts as a lookup that failed: like the
  // original road, the domain is tried.
  bool allAnswered = false;
  nsCOMPtr<nsICancelable> request;
  nsresult rv =
      aDns->AsyncResolveService(mHost, nsCString(kLookupService), nsCString(kLookupProtocol), this,
                                kLookupFlags, getter_AddRefs(request));
  if (NS_FAILED(rv)) allAnswered = mCandidates.TakeAnswer(false, rv, {});
  if (aDirectTls) {
    nsCOMPtr<nsIDNSListener> listener = new imXmppDirectTlsLookup(this);
    rv = aDns->AsyncResolveService(mHost, nsCString(kDirectTlsService), nsCString(kLookupProtocol),
                                   listener, kLookupFlags, getter_AddRefs(request));
    if (NS_FAILED(rv)) allAnswered = mCandidates.TakeAnswer(true, rv, {});
  }
  if (!allAnswered) return NS_OK;

  // Nothing will be answered: the servers are tried within Connect, and a
  // failure is Connect's.
  rv = mCandidates.Build(mHost, mPort);
  mConnectionState = ConnectionState::kConnecting;
  if (NS_SUCCEEDED(rv)) rv = ConnectToNextServer();
  if (NS_FAILED(rv)) {
    mCandidates.Clear();
    mConnectionState = ConnectionState::kIdle;
  }
  return rv;
}

nsresult imXmppSocket::OnServiceLookupComplete(bool aDirectTls, nsIDNSRecord* aRecord,
                                               nsresult aStatus) {
  if (!mCandidates.AwaitingAnswers()) return NS_OK;
  std::vector<imXmppSrvTarget> targets;
  // As on the original road, a record is read whatever the status says,
  // unless the domain says it offers no such service.
  if (aStatus != NS_ERROR_DNS_SERVICE_NOT_OFFERED) {
    imXmppServerCandidates::ReadRecord(aRecord, mPort, targets);
  }
  if (!mCandidates.TakeAnswer(aDirectTls, aStatus, std::move(targets))) return NS_OK;

  // Until now `mHost` has held the domain and `mPort` the default port.
  nsresult rv = mCandidates.Build(mHost, mPort);
  if (NS_SUCCEEDED(rv)) {
    mConnectionState = ConnectionState::kConnecting;
    rv = ConnectToNextServer();
  }
  if (NS_FAILED(rv)) {
    mCandidates.Clear();
    FailBeforeTransport(rv);
  }
  return rv;
}

nsresult imXmppSocket::ConnectToNextServer() {
  imXmppServerCandidate next;
  if (!mCandidates.TakeNext(next)) return NS_ERROR_UNEXPECTED;
  mHost = std::move(next.host);
  mPort = next.port;
  mDirectTlsServer = next.directTls;
  // Only the owner that asked for every server gets beyond the first.
  if (!mTryEveryServer) mCandidates.Clear();
  return SetUpTransport();
}

void imXmppSocket::ExplainLastServer(nsresult aError) {
  nsCOMPtr<imIXmppSocketDetailObserver> detail =
      do_QueryInterface<imIXmppSocketDetailObserver>(mObserver);
  if (!detail || mServersTried == 0) return;
  detail->OnErrorDetail(aError, mServersTried == 1
                                    ? mLastServer
                                    : "the last of " + std::to_string(mServersTried) +
                                          " servers tried, " + mLastServer);
}

nsresult imXmppSocket::PrepareDirectTls(const nsCString& aDomain) {
  nsCOMPtr<nsISSLSocketControl> control;
  nsresult rv = GetTlsControl(mTransport, control);
  if (NS_SUCCEEDED(rv)) rv = control->SetExpectedServerName(aDomain);
  if (NS_FAILED(rv)) return rv;
  // ALPN is a help to the server, not a condition: a TLS layer without it
  // still connects.
  control->SetAlpnProtocols(nsCString(kAlpnXmppClient));
  return NS_OK;
}
