#include "xmpp/imXmppServerCandidates.h"

#include <algorithm>
#include <charconv>
#include <random>

namespace {

uint32_t DrawRandom(uint32_t aLow, uint32_t aHigh) {
  static std::mt19937 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937(seed);
  }();
  return std::uniform_int_distribution<uint32_t>(aLow, aHigh)(generator);
}

// The weights, and the number, of the targets of `aPriority` from `aAt` on.
void Remaining(const std::vector<imXmppSrvTarget>& aTargets, size_t aAt, uint16_t aPriority,
               uint32_t& aWeight, uint32_t& aCount) {
  aWeight = 0;
  aCount = 0;
  for (size_t i = aAt; i < aTargets.size() && aTargets[i].priority == aPriority; ++i) {
    aWeight += aTargets[i].weight;
    ++aCount;
  }
}

// Whether `aCandidate` names the same server as `aHost`, `aPort` and
// `aDirectTls`; host names compare without regard to ASCII case, as DNS
// names do.
bool SameServer(const imXmppServerCandidate& aCandidate, const nsCString& aHost, int32_t aPort,
                bool aDirectTls) {
  if (aCandidate.port != aPort || aCandidate.directTls != aDirectTls ||
      aCandidate.host.size() != aHost.size()) {
    return false;
  }
  const auto lower = [](char aChar) {
    return aChar >= 'A' && aChar <= 'Z' ? static_cast<char>(aChar - 'A' + 'a') : aChar;
  };
  for (size_t i = 0; i < aHost.size(); ++i) {
    if (lower(aCandidate.host[i]) != lower(aHost[i])) return false;
  }
  return true;
}

}  // namespace

void imXmppParseRecordText(const nsCString& aText, nsCString& aHost, int32_t& aPort) {
  const size_t colon = aText.find(':');
  aHost = aText.substr(0, colon);
  // A record that names a port is followed: servers that publish a port
  // other than the default one listen there.
  if (colon == nsCString::npos) return;
  const char* first = aText.data() + colon + 1;
  const char* last = aText.data() + aText.size();
  int32_t recordPort = 0;
  auto [end, error] = std::from_chars(first, last, recordPort);
  if (error == std::errc() && end == last && recordPort > 0 && recordPort <= 65535) {
    aPort = recordPort;
  }
}

imXmppServerCandidates::imXmppServerCandidates() : mDraw(&DrawRandom) {}

void imXmppServerCandidates::ReadRecord(nsIDNSRecord* aRecord, int32_t aDefaultPort,
                                        std::vector<imXmppSrvTarget>& aTargets) {
  aTargets.clear();
  if (!aRecord) return;
  nsCOMPtr<nsIDNSServiceRecord> service = do_QueryInterface<nsIDNSServiceRecord>(aRecord);
  uint32_t count = 0;
  if (service && NS_SUCCEEDED(service->GetTargetCount(&count)) && count > 0) {
    count = std::min(count, IM_MAX_RECORD_TARGETS);
    for (uint32_t i = 0; i < count; ++i) {
      imXmppSrvTarget target;
      uint16_t port = 0;
      if (NS_FAILED(service->GetTarget(i, target.host, &port, &target.priority, &target.weight)) ||
          target.host.empty()) {
        continue;
      }
      target.port = port > 0 ? port : aDefaultPort;
      aTargets.push_back(std::move(target));
    }
    return;
  }
  nsCString text;
  if (NS_FAILED(aRecord->GetNextAddrAsString(text))) return;
  imXmppSrvTarget target;
  target.port = aDefaultPort;
  imXmppParseRecordText(text, target.host, target.port);
  if (!target.host.empty()) aTargets.push_back(std::move(target));
}

void imXmppServerCandidates::Begin(int aLookups) {
  Clear();
  mAwaited = aLookups;
  mDirectTlsAsked = aLookups > 1;
}

bool imXmppServerCandidates::TakeAnswer(bool aDirectTls, nsresult aStatus,
                                        std::vector<imXmppSrvTarget> aTargets) {
  if (mAwaited == 0) return false;
  Answer& answer = aDirectTls ? mDirectTls : mStartTls;
  answer.status = aStatus;
  answer.targets = std::move(aTargets);
  return --mAwaited == 0;
}

bool imXmppServerCandidates::DrawLeft(const std::vector<imXmppSrvTarget>& aLeft, size_t aLeftAt,
                                      const std::vector<imXmppSrvTarget>& aRight, size_t aRightAt) {
  const uint16_t priority = aLeft[aLeftAt].priority;
  uint32_t leftWeight = 0, leftCount = 0, rightWeight = 0, rightCount = 0;
  Remaining(aLeft, aLeftAt, priority, leftWeight, leftCount);
  Remaining(aRight, aRightAt, priority, rightWeight, rightCount);
  // Without weights every target of the priority is as likely as another.
  if (leftWeight + rightWeight == 0) return mDraw(1, leftCount + rightCount) <= leftCount;
  return mDraw(1, leftWeight + rightWeight) <= leftWeight;
}

nsresult imXmppServerCandidates::Build(const nsCString& aDomain, int32_t aDefaultPort) {
  mQueue.clear();
  const std::vector<imXmppSrvTarget>& startTls = mStartTls.targets;
  const std::vector<imXmppSrvTarget>& directTls = mDirectTls.targets;
  if (startTls.empty() && directTls.empty()) {
    if (mStartTls.status == NS_ERROR_DNS_SERVICE_NOT_OFFERED ||
        (mDirectTlsAsked && mDirectTls.status == NS_ERROR_DNS_SERVICE_NOT_OFFERED)) {
      return NS_ERROR_DNS_SERVICE_NOT_OFFERED;
    }
    mQueue.push_back({aDomain, aDefaultPort, false});
    return NS_OK;
  }
  size_t s = 0;
  size_t d = 0;
  while ((s < startTls.size() || d < directTls.size()) && mQueue.size() < IM_MAX_SERVERS_TRIED) {
    bool takeStartTls = false;
    if (d == directTls.size()) {
      takeStartTls = true;
    } else if (s < startTls.size()) {
      const uint16_t left = startTls[s].priority;
      const uint16_t right = directTls[d].priority;
      takeStartTls = left != right ? left < right : DrawLeft(startTls, s, directTls, d);
    }
    const imXmppSrvTarget& target = takeStartTls ? startTls[s++] : directTls[d++];
    const bool known = std::any_of(mQueue.begin(), mQueue.end(), [&](const auto& aQueued) {
      return SameServer(aQueued, target.host, target.port, !takeStartTls);
    });
    if (!known) mQueue.push_back({target.host, target.port, !takeStartTls});
  }
  return NS_OK;
}

bool imXmppServerCandidates::TakeNext(imXmppServerCandidate& aNext) {
  if (mQueue.empty()) return false;
  aNext = std::move(mQueue.front());
  mQueue.pop_front();
  return true;
}

void imXmppServerCandidates::Clear() {
  mAwaited = 0;
  mDirectTlsAsked = false;
  mStartTls = {};
  mDirectTls = {};
  mQueue.clear();
}
