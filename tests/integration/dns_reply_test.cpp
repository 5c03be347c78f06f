// The DNS service against a DNS server on loopback that answers every query
// with a reply crafted byte by byte: target names at and past the longest a
// name can be, records that all point at one name, pointer loops, the root
// beside real targets.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RunMainLoopUntil.h"
#include "nsComponentManager.h"
#include "nsIDNSService.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppServerCandidates.h"

namespace {

using namespace std::chrono_literals;

constexpr char kServerSetting[] = "network.dns.server";

// A name on the wire: each label with its length byte, then the root.
std::string WireName(const std::vector<std::string>& aLabels) {
  std::string name;
  for (const std::string& label : aLabels) name += static_cast<char>(label.size()) + label;
  return name + '\0';
}

std::string Short(uint16_t aValue) {
  return {static_cast<char>(aValue >> 8), static_cast<char>(aValue & 0xff)};
}

// A compression pointer to offset `aAt` of the message.
std::string PointerTo(uint16_t aAt) { return Short(static_cast<uint16_t>(0xC000 | aAt)); }

// An SRV record of the question's name (a pointer to offset 12) whose data
// is priority, weight and port and then `aTarget` as given.
std::string SrvRecord(uint16_t aPort, const std::string& aTarget) {
  return PointerTo(12) + Short(33) + Short(1) + std::string("\0\0\0\x3c", 4) +
         Short(static_cast<uint16_t>(6 + aTarget.size())) + Short(10) + Short(5) + Short(aPort) +
         aTarget;
}

// A UDP DNS server on 127.0.0.1 that answers every query with its id and
// question, the flags of an answer, `aCount` answer records and `aRecords`.
class CraftedDnsServer {
 public:
  CraftedDnsServer(uint16_t aCount, std::string aRecords)
      : mCount(aCount), mRecords(std::move(aRecords)) {
    mSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (mSocket < 0 || bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this] { Serve(); });
  }

  ~CraftedDnsServer() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    if (mSocket >= 0) close(mSocket);
  }

  CraftedDnsServer(const CraftedDnsServer&) = delete;
  CraftedDnsServer& operator=(const CraftedDnsServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(mPort); }
  uint16_t Port() const { return mPort; }

  // Where the first record's data begins in every reply to a query for
  // `aName` (the question's name as the service sends it, without the
  // trailing dot).
  static uint16_t FirstRecordData(const std::string& aName) {
    return static_cast<uint16_t>(12 + aName.size() + 2 + 4 + 12);
  }

 private:
  void Serve() {
    while (!mStop) {
      pollfd wait{mSocket, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) continue;
      char query[512];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = recvfrom(mSocket, query, sizeof query, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got < 12) continue;
      size_t end = 12;
      while (end < static_cast<size_t>(got) && query[end] != 0) {
        end += 1 + static_cast<unsigned char>(query[end]);
      }
      end += 1 + 4;
      if (end > static_cast<size_t>(got)) continue;
      const std::string reply = std::string(query, 2) + "\x81\x80" + Short(1) + Short(mCount) +
                                Short(0) + Short(0) + std::string(query + 12, end - 12) + mRecords;
      sendto(mSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
             fromLength);
    }
  }

  const uint16_t mCount;
  const std::string mRecords;
  int mSocket = -1;
  uint16_t mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

struct Answer {
  bool answered = false;
  nsresult status = NS_OK;
  std::vector<std::string> hosts;
};

class AnswerListener final : public nsIDNSListener {
 public:
  NS_DECL_ISUPPORTS

  explicit AnswerListener(Answer& aAnswer) : mAnswer(aAnswer) {}

  nsresult OnLookupComplete(nsICancelable*, nsIDNSRecord* aRecord, nsresult aStatus) override {
    mAnswer.answered = true;
    mAnswer.status = aStatus;
    // The targets as the socket reads them.
    std::vector<imXmppSrvTarget> targets;
    imXmppServerCandidates::ReadRecord(aRecord, 5222, targets);
    for (const imXmppSrvTarget& target : targets) mAnswer.hosts.push_back(target.host);
    return NS_OK;
  }

 private:
  ~AnswerListener() override = default;
  Answer& mAnswer;
};

NS_IMPL_ISUPPORTS(AnswerListener, nsIDNSListener)

TEST(DnsReply, TargetNamesAreCheckedBeforeTheyAreKept) {
  const std::string question = "_xmpp-client._tcp.example.test";
  const uint16_t data = CraftedDnsServer::FirstRecordData(question);
  const std::string label61(61, 'a');
  const std::string label62(62, 'a');
  const std::string label63(63, 'b');
  // 255 bytes on the wire, 253 as text: the longest name there is.
  const std::string longest = WireName({label63, label63, label63, label61});
  const std::string tooLong = WireName({label63, label63, label63, label62});
  const std::string host = "xmpp.example.test";
  struct Case {
    const char* name;
    uint16_t count;
    std::string records;
    nsresult status;
    std::vector<size_t> hostLengths;
  };
  const Case cases[] = {
      {"the longest name is kept", 1, SrvRecord(5222, longest), NS_OK, {253}},
      {"one byte more fails the answer",
       2,
       SrvRecord(5222, WireName({"xmpp", "example", "test"})) + SrvRecord(5222, tooLong),
       NS_ERROR_FAILURE,
       {}},
      // The second part of the name is the first record's target, found
      // through a pointer: the name grows past the limit only there.
      {"a name made long by a pointer",
       2,
       SrvRecord(5222, longest) +
           SrvRecord(5223, std::string(1, 1) + "x" + PointerTo(static_cast<uint16_t>(data + 6))),
       NS_ERROR_FAILURE,
       {}},
      {"records pointing at one name", 20,
       [&] {
         std::string records = SrvRecord(5222, WireName({"xmpp", "example", "test"}));
         for (int i = 1; i < 20; ++i) {
           records += SrvRecord(static_cast<uint16_t>(5222 + i),
                                PointerTo(static_cast<uint16_t>(data + 6)));
         }
         return records;
       }(),
       NS_OK, std::vector<size_t>(20, host.size())},
      {"a pointer to itself",
       1,
       SrvRecord(5222, PointerTo(static_cast<uint16_t>(data + 6))),
       NS_ERROR_FAILURE,
       {}},
      {"the root beside real targets",
       3,
       SrvRecord(5222, std::string(1, '\0')) +
           SrvRecord(5222, WireName({"xmpp", "example", "test"})) +
           SrvRecord(5223, std::string(1, '\0')),
       NS_OK,
       {host.size()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CraftedDnsServer server(c.count, c.records);
    ASSERT_NE(0, server.Port());
    NS_SetPlatformSetting(kServerSetting, server.Address());
    nsresult rv = NS_OK;
    nsCOMPtr<nsIDNSService> service = do_GetService<nsIDNSService>(NS_DNSSERVICE_CONTRACTID, &rv);
    ASSERT_EQ(NS_OK, rv);
    Answer answer;
    nsCOMPtr<nsICancelable> request;
    ASSERT_EQ(NS_OK,
              service->AsyncResolveService("example.test", "xmpp-client", "tcp",
                                           new AnswerListener(answer), 1, getter_AddRefs(request)));
    ASSERT_TRUE(RunMainLoopUntil([&] { return answer.answered; }, 15s));
    EXPECT_EQ(c.status, answer.status);
    std::vector<size_t> lengths;
    for (const std::string& target : answer.hosts) lengths.push_back(target.size());
    EXPECT_EQ(c.hostLengths, lengths);
    NS_ClearPlatformSetting(kServerSetting);
  }
}

}  // namespace
