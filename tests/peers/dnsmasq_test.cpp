// The DNS service's SRV lookups against dnsmasq on 127.0.0.1.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DnsmasqPeer.h"
#include "PeerProcess.h"
#include "SilentUdpServer.h"
#include "nsComponentManager.h"
#include "nsIDNSService.h"
#include "nsIThread.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"

namespace {

using namespace std::chrono_literals;

constexpr char kServerSetting[] = "network.dns.server";
constexpr char kTimeoutSetting[] = "network.dns.timeout_ms";
constexpr auto kAnswerWait = 15s;

// What one listener heard.
struct Answer {
  int calls = 0;
  bool onMainThread = true;
  bool sameRequest = true;
  nsresult status = NS_OK;
  bool hasRecord = false;
  std::string text;
  std::string canonicalName;
  bool moreAfterRead = true;
  // Every target as "host:port priority weight", in the record's order.
  std::vector<std::string> targets;
  bool listenerGone = false;
  // How many answers the lookup must get: 0 for a request the service
  // refused.
  int expectedCalls = 1;
  nsCOMPtr<nsICancelable> request;
};

class RecordingListener final : public nsIDNSListener {
 public:
  NS_DECL_ISUPPORTS

  explicit RecordingListener(std::shared_ptr<Answer> aAnswer) : mAnswer(std::move(aAnswer)) {}

  nsresult OnLookupComplete(nsICancelable* aRequest, nsIDNSRecord* aRecord,
                            nsresult aStatus) override {
    Answer& answer = *mAnswer;
    ++answer.calls;
    answer.onMainThread = answer.onMainThread && NS_IsMainThread();
    answer.sameRequest = !answer.request || answer.request.get() == aRequest;
    answer.status = aStatus;
    answer.hasRecord = aRecord != nullptr;
    if (aRecord) {
      EXPECT_EQ(NS_OK, aRecord->GetNextAddrAsString(answer.text));
      EXPECT_EQ(NS_OK, aRecord->GetCanonicalName(answer.canonicalName));
      PRBool more = PR_TRUE;
      EXPECT_EQ(NS_OK, aRecord->HasMore(&more));
      answer.moreAfterRead = more;
      nsCOMPtr<nsIDNSServiceRecord> service = do_QueryInterface<nsIDNSServiceRecord>(aRecord);
      uint32_t count = 0;
      if (service && NS_SUCCEEDED(service->GetTargetCount(&count))) {
        for (uint32_t i = 0; i < count; ++i) {
          nsCString host;
          uint16_t port = 0, priority = 0, weight = 0;
          EXPECT_EQ(NS_OK, service->GetTarget(i, host, &port, &priority, &weight));
          answer.targets.push_back(host + ":" + std::to_string(port) + " " +
                                   std::to_string(priority) + " " + std::to_string(weight));
        }
        nsCString host;
        uint16_t port = 0, priority = 0, weight = 0;
        EXPECT_EQ(NS_ERROR_INVALID_ARG, service->GetTarget(count, host, &port, &priority, &weight));
      }
    }
    return NS_OK;
  }

 private:
  ~RecordingListener() override { mAnswer->listenerGone = true; }

  std::shared_ptr<Answer> mAnswer;
};

NS_IMPL_ISUPPORTS(RecordingListener, nsIDNSListener)

// Every lookup of a test is answered exactly as often as it must be, on the
// main thread, with the request it was handed out with.
class LookupTest : public ::testing::Test {
 protected:
  void TearDown() override {
    NS_ProcessPendingEvents();
    for (const auto& answer : mAnswers) {
      EXPECT_EQ(answer->expectedCalls, answer->calls);
      EXPECT_TRUE(answer->onMainThread);
      EXPECT_TRUE(answer->sameRequest);
    }
    NS_ClearPlatformSetting(kServerSetting);
    NS_ClearPlatformSetting(kTimeoutSetting);
  }

  static nsCOMPtr<nsIDNSService> Service() {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIDNSService> service = do_GetService<nsIDNSService>(NS_DNSSERVICE_CONTRACTID, &rv);
    EXPECT_EQ(NS_OK, rv);
    return service;
  }

  // Asks for the "xmpp-client" over "tcp" service of `aDomain`; the request
  // stays in the answer.
  std::shared_ptr<Answer> Request(const std::string& aDomain, nsresult* aResult = nullptr) {
    auto answer = std::make_shared<Answer>();
    mAnswers.push_back(answer);
    nsCOMPtr<nsIDNSListener> listener = new RecordingListener(answer);
    const nsresult rv = Service()->AsyncResolveService(aDomain, "xmpp-client", "tcp", listener, 1,
                                                       getter_AddRefs(answer->request));
    if (aResult) *aResult = rv;
    if (NS_FAILED(rv)) answer->expectedCalls = 0;
    EXPECT_EQ(0, answer->calls) << "answered inside AsyncResolveService";
    return answer;
  }

  static bool AwaitAnswer(const Answer& aAnswer) {
    return NS_ProcessEventsUntil([&] { return aAnswer.calls > 0; }, kAnswerWait);
  }

  // A lookup that must be accepted, awaited until it is answered.
  std::shared_ptr<Answer> Lookup(const std::string& aDomain) {
    nsresult rv = NS_OK;
    auto answer = Request(aDomain, &rv);
    EXPECT_EQ(NS_OK, rv) << aDomain;
    EXPECT_TRUE(AwaitAnswer(*answer)) << aDomain << ": no answer";
    return answer;
  }

  std::vector<std::shared_ptr<Answer>> mAnswers;
};

// dnsmasq with the records of the test domains, its files in a folder of
// its own; stopped and removed after every test.
class DnsmasqLookup : public LookupTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(mDnsmasq.Start(
        {
            // Names under .test that no record gives do not exist.
            "--local=/test/",
            "--srv-host=_xmpp-client._tcp.example.test,xmpp1.example.test,5223,10,60",
            "--srv-host=_xmpp-client._tcp.example.test,xmpp2.example.test,5224,20,30",
            "--srv-host=_xmpp-client._tcp.example.test,xmpp3.example.test,5225,30,10",
            "--srv-host=_xmpp-client._tcp.weighted.test,left.weighted.test,5222,10,50",
            "--srv-host=_xmpp-client._tcp.weighted.test,right.weighted.test,5222,10,50",
            "--srv-host=_xmpp-client._tcp.weighted.test,spare.weighted.test,5222,10,0",
            "--srv-host=_xmpp-client._tcp.weighted.test,backup.weighted.test,5222,20,100",
            "--srv-host=_xmpp-client._tcp.closed.test,.",
            // The name exists, with no SRV record.
            "--txt-record=_xmpp-client._tcp.nosrv.test,none",
        },
        error))
        << error;
    NS_SetPlatformSetting(kServerSetting, mDnsmasq.Address());
  }

  DnsmasqPeer mDnsmasq;
};

TEST_F(DnsmasqLookup, LowestPriorityTargetAndPortComeBack) {
  for (const char* domain : {"example.test", "example.test."}) {
    for (int i = 0; i < 10; ++i) {
      auto answer = Lookup(domain);
      EXPECT_EQ(NS_OK, answer->status) << domain;
      ASSERT_TRUE(answer->hasRecord) << domain;
      EXPECT_EQ("xmpp1.example.test:5223", answer->text) << domain;
      EXPECT_EQ("xmpp1.example.test", answer->canonicalName) << domain;
      EXPECT_FALSE(answer->moreAfterRead) << domain;
    }
  }
}

// Beside the chosen server the record holds every target, in the order of
// trying; the chosen one comes first.
TEST_F(DnsmasqLookup, RecordHoldsEveryTargetInOrder) {
  auto answer = Lookup("example.test");
  const std::vector<std::string> expected = {"xmpp1.example.test:5223 10 60",
                                             "xmpp2.example.test:5224 20 30",
                                             "xmpp3.example.test:5225 30 10"};
  EXPECT_EQ(expected, answer->targets);

  for (int i = 0; i < 20; ++i) {
    auto weighted = Lookup("weighted.test");
    ASSERT_EQ(4u, weighted->targets.size());
    EXPECT_EQ(weighted->text, weighted->targets[0].substr(0, weighted->targets[0].find(' ')));
    EXPECT_EQ("backup.weighted.test:5222 20 100", weighted->targets[3]);
  }
}

TEST_F(DnsmasqLookup, EqualPrioritiesShareByWeight) {
  std::map<std::string, int> counts;
  for (int i = 0; i < 60; ++i) {
    auto answer = Lookup("weighted.test");
    ASSERT_TRUE(answer->hasRecord);
    ++counts[answer->canonicalName];
  }
  EXPECT_GT(counts["left.weighted.test"], 0);
  EXPECT_GT(counts["right.weighted.test"], 0);
  // Weight 0 beside a total of 100: about one lookup in a hundred.
  EXPECT_LE(counts["spare.weighted.test"], 5);
  EXPECT_EQ(0, counts["backup.weighted.test"]);
}

TEST_F(DnsmasqLookup, FailedLookupsHaveNoRecord) {
  struct Case {
    const char* domain;
    nsresult status;
  };
  const Case cases[] = {
      {"closed.test", NS_ERROR_DNS_SERVICE_NOT_OFFERED},
      {"nosrv.test", NS_ERROR_UNKNOWN_HOST},
      {"unknown.test", NS_ERROR_UNKNOWN_HOST},
      // dnsmasq refuses names it holds nothing for and may not forward.
      {"elsewhere.example", NS_ERROR_CONNECTION_REFUSED},
  };
  for (const Case& c : cases) {
    auto answer = Lookup(c.domain);
    EXPECT_EQ(c.status, answer->status) << c.domain;
    EXPECT_FALSE(answer->hasRecord) << c.domain;
  }
}

TEST_F(DnsmasqLookup, MalformedRequestsAreRefusedAndNeverAnswered) {
  struct Case {
    std::string domain;
    std::string service;
    std::string protocol;
  };
  const Case cases[] = {
      {"", "xmpp-client", "tcp"},
      {"example.test", "", "tcp"},
      {"example.test", "xmpp-client", ""},
      {".", "xmpp-client", "tcp"},
      {"example..test", "xmpp-client", "tcp"},
      {".example.test", "xmpp-client", "tcp"},
      {"exa mple.test", "xmpp-client", "tcp"},
      {std::string("example.test\0.evil", 17), "xmpp-client", "tcp"},
      {std::string(64, 'a') + ".test", "xmpp-client", "tcp"},
      {std::string(240, 'a').replace(60, 1, ".").replace(120, 1, ".").replace(180, 1, "."),
       "xmpp-client", "tcp"},
      {"example.test", "xmpp.client", "tcp"},
      {"example.test", "xmpp-client", "t cp"},
  };
  nsCOMPtr<nsIDNSService> service = Service();
  for (const Case& c : cases) {
    auto answer = std::make_shared<Answer>();
    answer->expectedCalls = 0;
    mAnswers.push_back(answer);
    nsCOMPtr<nsIDNSListener> listener = new RecordingListener(answer);
    nsCOMPtr<nsICancelable> request;
    EXPECT_EQ(NS_ERROR_INVALID_ARG,
              service->AsyncResolveService(c.domain, c.service, c.protocol, listener, 1,
                                           getter_AddRefs(request)))
        << "\"" << c.domain << "\" \"" << c.service << "\" \"" << c.protocol << "\"";
    EXPECT_FALSE(request);
  }

  nsCOMPtr<nsICancelable> request;
  EXPECT_EQ(NS_ERROR_NULL_POINTER,
            service->AsyncResolveService("example.test", "xmpp-client", "tcp", nullptr, 1,
                                         getter_AddRefs(request)));
  auto answer = std::make_shared<Answer>();
  answer->expectedCalls = 0;
  mAnswers.push_back(answer);
  nsCOMPtr<nsIDNSListener> listener = new RecordingListener(answer);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED,
            service->AsyncResolve("xmpp1.example.test", 0, listener, getter_AddRefs(request)));
  nsresult offMainThread = NS_OK;
  std::thread([&] {
    offMainThread = service->AsyncResolveService("example.test", "xmpp-client", "tcp", listener, 1,
                                                 getter_AddRefs(request));
  }).join();
  EXPECT_EQ(NS_ERROR_UNEXPECTED, offMainThread);
  EXPECT_FALSE(NS_ProcessEventsUntil([&] { return answer->calls > 0; }, 200ms));
}

TEST_F(DnsmasqLookup, ResolverRejectingTheServerSettingRefusesTheRequest) {
  NS_SetPlatformSetting(kServerSetting, "not an address");
  nsresult rv = NS_OK;
  auto answer = Request("example.test", &rv);
  EXPECT_EQ(NS_ERROR_FAILURE, rv);
  EXPECT_FALSE(answer->request);
}

TEST_F(DnsmasqLookup, CancelAnswersWithTheReasonOnce) {
  auto answer = Request("example.test");
  ASSERT_TRUE(answer->request);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, answer->request->Cancel(NS_OK));
  EXPECT_EQ(NS_OK, answer->request->Cancel(NS_BINDING_ABORTED));
  EXPECT_EQ(0, answer->calls) << "answered inside Cancel";
  EXPECT_EQ(NS_OK, answer->request->Cancel(NS_ERROR_FAILURE));
  ASSERT_TRUE(AwaitAnswer(*answer));
  EXPECT_EQ(NS_BINDING_ABORTED, answer->status);
  EXPECT_FALSE(answer->hasRecord);

  // Cancelling an answered lookup changes nothing.
  auto answered = Lookup("example.test");
  EXPECT_EQ(NS_OK, answered->request->Cancel(NS_BINDING_ABORTED));
  EXPECT_EQ(NS_OK, answered->status);
}

TEST_F(DnsmasqLookup, ListenerIsKeptUntilAnswered) {
  auto answer = std::make_shared<Answer>();
  mAnswers.push_back(answer);
  {
    nsCOMPtr<nsIDNSListener> listener = new RecordingListener(answer);
    nsCOMPtr<nsICancelable> request;
    ASSERT_EQ(NS_OK, Service()->AsyncResolveService("example.test", "xmpp-client", "tcp", listener,
                                                    1, getter_AddRefs(request)));
  }
  EXPECT_FALSE(answer->listenerGone);
  ASSERT_TRUE(AwaitAnswer(*answer));
  EXPECT_EQ("xmpp1.example.test:5223", answer->text);
  NS_ProcessPendingEvents();
  EXPECT_TRUE(answer->listenerGone);
}

// Servers that never answer: one that takes the query and stays silent, and
// ports where nothing listens. The lookup still ends, with a failure.
class DnsmasqAbsent : public LookupTest {};

TEST_F(DnsmasqAbsent, LookupEndsWithAFailure) {
  SilentUdpServer silent;
  ASSERT_NE(0, silent.Port());
  const std::string closedPort = std::to_string(PeerProcess::FreeLoopbackPort());

  struct Case {
    std::string server;
    nsresult status;
  };
  const Case cases[] = {
      {silent.Address(), NS_ERROR_NET_TIMEOUT},
      {"127.0.0.1:" + closedPort, NS_ERROR_CONNECTION_REFUSED},
      {"[::1]:" + closedPort, NS_ERROR_CONNECTION_REFUSED},
  };
  NS_SetPlatformSetting(kTimeoutSetting, "500");
  for (const Case& c : cases) {
    NS_SetPlatformSetting(kServerSetting, c.server);
    auto answer = Lookup("example.test");
    EXPECT_EQ(c.status, answer->status) << c.server;
    EXPECT_FALSE(answer->hasRecord) << c.server;
  }
}

}  // namespace
