// A DNS server's reply to the SRV lookup, as raw message bytes, through
// everything that handles it without the network: c-ares's parsing after
// the platform's own check of the target names, the RFC 2782 order and
// choice, the record the listener is handed, and the servers the socket
// would try, mixed with a second reply as the direct-TLS lookup's. A
// refused reply is a correct outcome; crashes, sanitizer reports, leaks,
// hangs, and a broken promise of the order or of the list of servers (a
// trap) are findings.
//
// Input: one byte of settings (bit 0: a second reply follows for
// "xmpps-client"), four bytes that seed the draws, with a second reply two
// bytes giving the first one's length (big-endian), then the replies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "nsDNSRecord.h"
#include "nsSrvChoice.h"
#include "nsSrvReply.h"
#include "xmpp/imXmppServerCandidates.h"

namespace {

void Require(bool aHolds) {
  if (!aHolds) __builtin_trap();
}

// Draws from a small generator, the same sequence for the same seed.
struct SeededDraw {
  uint32_t state;
  uint32_t operator()(uint32_t aLow, uint32_t aHigh) {
    state = state * 1103515245u + 12345u;
    const uint64_t span = static_cast<uint64_t>(aHigh) - aLow + 1;
    return aLow + static_cast<uint32_t>((state >> 8) % span);
  }
};

bool EqualIgnoringCase(const std::string& aLeft, const std::string& aRight) {
  if (aLeft.size() != aRight.size()) return false;
  for (size_t i = 0; i < aLeft.size(); ++i) {
    const auto lower = [](char aChar) {
      return aChar >= 'A' && aChar <= 'Z' ? static_cast<char>(aChar - 'A' + 'a') : aChar;
    };
    if (lower(aLeft[i]) != lower(aRight[i])) return false;
  }
  return true;
}

// One reply as the DNS service handles it: the status the listener would
// hear and the record it would be handed (null without one).
nsresult Handle(std::string_view aReply, uint32_t aSeed, nsCOMPtr<nsIDNSRecord>& aRecord) {
  std::vector<nsSrvTarget> records;
  nsresult rv = NS_ParseSrvReply(reinterpret_cast<const unsigned char*>(aReply.data()),
                                 static_cast<int>(aReply.size()), records);
  if (NS_FAILED(rv)) {
    Require(records.empty());
    return rv;
  }
  std::vector<nsSrvTarget> ordered;
  rv = NS_OrderSrvTargets(records, SeededDraw{aSeed}, ordered);
  nsSrvTarget chosen;
  const nsresult chosenRv = NS_ChooseSrvTarget(records, SeededDraw{aSeed}, chosen);
  Require(rv == chosenRv);
  if (NS_FAILED(rv)) return rv;

  // Every usable record once, the priorities from the lowest up, the first
  // the one chosen with the same draws.
  Require(!ordered.empty() && ordered.size() <= records.size());
  Require(ordered.front().host == chosen.host && ordered.front().port == chosen.port);
  for (size_t i = 0; i < ordered.size(); ++i) {
    Require(!ordered[i].host.empty());
    // No name on the wire is longer than 255 bytes; as text, with each
    // byte escaped as c-ares escapes it ("\DDD"), no longer than four
    // times that.
    Require(ordered[i].host.size() <= 4 * NS_MAX_WIRE_NAME_LENGTH);
    if (i > 0) Require(ordered[i - 1].priority <= ordered[i].priority);
  }
  aRecord = new nsDNSRecord(std::move(ordered));
  return NS_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzInput input(aData, aSize);
  const uint8_t settings = input.TakeByte();
  uint32_t seed = 0;
  for (int i = 0; i < 4; ++i) seed = seed << 8 | input.TakeByte();
  const bool directTls = settings & 1;
  std::string_view replies[2];
  if (directTls) {
    size_t length = input.TakeByte();
    length = length << 8 | input.TakeByte();
    const std::string_view rest = input.Rest();
    replies[0] = rest.substr(0, length);
    replies[1] = rest.substr(replies[0].size());
  } else {
    replies[0] = input.Rest();
  }

  constexpr int32_t kDefaultPort = 5222;
  imXmppServerCandidates candidates(SeededDraw{seed ^ 0x5a5a5a5a});
  candidates.Begin(directTls ? 2 : 1);
  std::string firstText;
  for (int i = 0; i < (directTls ? 2 : 1); ++i) {
    nsCOMPtr<nsIDNSRecord> record;
    const nsresult status = Handle(replies[i], seed + i, record);
    std::vector<imXmppSrvTarget> targets;
    if (status != NS_ERROR_DNS_SERVICE_NOT_OFFERED) {
      imXmppServerCandidates::ReadRecord(record, kDefaultPort, targets);
    }
    Require(targets.size() <= IM_MAX_RECORD_TARGETS);
    if (i == 0 && record) {
      nsCString text;
      Require(NS_SUCCEEDED(record->GetNextAddrAsString(text)));
      firstText = text;
    }
    candidates.TakeAnswer(i == 1, status, std::move(targets));
  }
  Require(!candidates.AwaitingAnswers());
  if (NS_FAILED(candidates.Build(nsCString("example.com"), kDefaultPort))) return 0;

  // At most the limit, no server twice, and for "xmpp-client" alone the
  // record's chosen server first, as the original road connects to it.
  std::vector<imXmppServerCandidate> tried;
  imXmppServerCandidate next;
  while (candidates.TakeNext(next)) {
    for (const imXmppServerCandidate& earlier : tried) {
      Require(earlier.port != next.port || earlier.directTls != next.directTls ||
              !EqualIgnoringCase(earlier.host, next.host));
    }
    tried.push_back(next);
  }
  Require(!tried.empty() && tried.size() <= IM_MAX_SERVERS_TRIED);
  if (!directTls && !firstText.empty()) {
    nsCString host;
    int32_t port = kDefaultPort;
    imXmppParseRecordText(firstText, host, port);
    // A target named with a ":" of its own is cut there in the text.
    if (tried.front().host.find(':') == std::string::npos) {
      Require(tried.front().host == host && tried.front().port == port);
    }
  }
  return 0;
}
