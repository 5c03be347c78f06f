// The servers a connection tries one after the other when its owner asks
// for every server: the SRV targets of "xmpp-client" and, when asked for,
// of "xmpps-client" (XEP-0368, TLS from the first byte), mixed into one
// RFC 2782 order, or the domain itself when it publishes no record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "nsIDNSService.h"
#include "nsString.h"

// The most servers one connection tries. Real deployments publish a handful
// of SRV records; 16 is more than a classic 512-byte UDP answer can carry
// with real names, so no domain that works with every resolver loses a
// server. A hostile or broken answer with thousands of records would
// otherwise cost a connection attempt each, up to the connect timeout every
// one; with the cap a dead network costs at most 16 of them.
constexpr size_t IM_MAX_SERVERS_TRIED = 16;

// The most targets read from one lookup's record. A DNS message has at most
// 65535 bytes and an SRV record takes at least 19 of them, so no answer
// holds more than 3449 records: reading stops only for a record that claims
// more than any answer can have, and the weights every real answer's
// targets draw with stay those of the whole answer.
constexpr uint32_t IM_MAX_RECORD_TARGETS = 4096;

// One SRV target as the socket reads it from a lookup's record.
struct imXmppSrvTarget {
  nsCString host;
  int32_t port = 0;
  uint16_t priority = 0;
  uint16_t weight = 0;
};

// A server to try.
struct imXmppServerCandidate {
  nsCString host;
  int32_t port = 0;
  // Spoken to with TLS from the first byte.
  bool directTls = false;
};

// The host and port a record text names ("host" or "host:port"): `aPort` is
// changed only by a port from 1 to 65535.
void imXmppParseRecordText(const nsCString& aText, nsCString& aHost, int32_t& aPort);

class imXmppServerCandidates {
 public:
  // A whole number drawn uniformly from [aLow, aHigh].
  using Draw = std::function<uint32_t(uint32_t aLow, uint32_t aHigh)>;

  imXmppServerCandidates();
  explicit imXmppServerCandidates(Draw aDraw) : mDraw(std::move(aDraw)) {}

  // Every target of a lookup's record, in its order, the first
  // IM_MAX_RECORD_TARGETS of them: through nsIDNSServiceRecord where the
  // record answers it, otherwise the one server of its text. A target
  // without a port gets `aDefaultPort`.
  static void ReadRecord(nsIDNSRecord* aRecord, int32_t aDefaultPort,
                         std::vector<imXmppSrvTarget>& aTargets);

  // A new connection: nothing to try, and `aLookups` answers awaited (1, or
  // 2 with the direct-TLS lookup).
  void Begin(int aLookups);
  bool AwaitingAnswers() const { return mAwaited > 0; }
  // One lookup's answer; true when it was the last one awaited.
  bool TakeAnswer(bool aDirectTls, nsresult aStatus, std::vector<imXmppSrvTarget> aTargets);

  // Once every answer is in: the servers to try, or the failure to report.
  // Both lists of targets are mixed by priority, and within a priority by
  // weight, as one list would be (XEP-0368), each keeping its own order, so
  // the first server of "xmpp-client" alone is its record's chosen one.
  // A server already in the list (the same host, ignoring case, port and
  // kind) is not tried again, and the list ends after IM_MAX_SERVERS_TRIED.
  // Without any target the domain is tried at `aDefaultPort`, unless a
  // lookup said that the service is not offered: then
  // NS_ERROR_DNS_SERVICE_NOT_OFFERED (for "xmpps-client" XEP-0368 forbids
  // the fallback to the domain's own address too).
  nsresult Build(const nsCString& aDomain, int32_t aDefaultPort);

  // The next server to try; false when none is left.
  bool TakeNext(imXmppServerCandidate& aNext);
  bool Empty() const { return mQueue.empty(); }
  void Clear();

 private:
  struct Answer {
    nsresult status = NS_OK;
    std::vector<imXmppSrvTarget> targets;
  };

  // Whether the next of one priority comes from `aLeft` (from `aLeftAt` on)
  // rather than `aRight`, drawn by the weights each has left there.
  bool DrawLeft(const std::vector<imXmppSrvTarget>& aLeft, size_t aLeftAt,
                const std::vector<imXmppSrvTarget>& aRight, size_t aRightAt);

  Draw mDraw;
  int mAwaited = 0;
  bool mDirectTlsAsked = false;
  Answer mStartTls;
  Answer mDirectTls;
  std::deque<imXmppServerCandidate> mQueue;
};
