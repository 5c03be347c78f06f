// The DNS service's SRV lookups through DnsQuery: the answers of the script
// host's DNS server, the servers setting DnsQuery can take, and the one
// answer every lookup gets on the main thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "RunMainLoopUntil.h"
#include "nsComponentManager.h"
#include "nsIDNSService.h"
#include "nsIThread.h"
#include "nsPlatformSettings.h"

namespace {

using namespace std::chrono_literals;

constexpr char kServerSetting[] = "network.dns.server";

struct Heard {
  int calls = 0;
  bool onMainThread = true;
  nsresult status = NS_OK;
  std::string text;
};

class RecordingListener final : public nsIDNSListener {
 public:
  NS_DECL_ISUPPORTS

  nsresult OnLookupComplete(nsICancelable*, nsIDNSRecord* aRecord, nsresult aStatus) override {
    ++heard.calls;
    heard.onMainThread = heard.onMainThread && NS_IsMainThread();
    heard.status = aStatus;
    if (aRecord) aRecord->GetNextAddrAsString(heard.text);
    return NS_OK;
  }

  Heard heard;

 private:
  ~RecordingListener() override = default;
};

NS_IMPL_ISUPPORTS(RecordingListener, nsIDNSListener)

class DnsLookupTest : public ::testing::Test {
 protected:
  void TearDown() override { NS_ClearPlatformSetting(kServerSetting); }

  nsresult Start(const char* aDomain, nsCOMPtr<nsICancelable>& aRequest) {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIDNSService> service = do_GetService<nsIDNSService>(NS_DNSSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    return service->AsyncResolveService(nsCString(aDomain), nsCString("xmpp-client"),
                                        nsCString("tcp"), listener, 0, getter_AddRefs(aRequest));
  }

  // The answer, which must come once and never before the call returned.
  Heard Lookup(const char* aDomain) {
    nsCOMPtr<nsICancelable> request;
    EXPECT_EQ(NS_OK, Start(aDomain, request));
    EXPECT_EQ(0, listener->heard.calls);
    EXPECT_TRUE(RunMainLoopUntil([&] { return listener->heard.calls > 0; }, 15s));
    RunMainLoopUntil([] { return false; }, 100ms);
    EXPECT_EQ(1, listener->heard.calls);
    EXPECT_TRUE(listener->heard.onMainThread);
    return listener->heard;
  }

  nsCOMPtr<RecordingListener> listener = new RecordingListener;
};

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

struct AnswerCase {
  const char* name;
  const char* domain;
  nsresult status;
  const char* text;
};

void PrintTo(const AnswerCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class DnsAnswerTest : public DnsLookupTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DnsAnswerTest, ReportsWhatTheServerSays) {
  const char* server = std::getenv("IM_TEST_DNS_SERVER");
  if (!server) GTEST_SKIP() << "the script host has no DNS server on 127.0.0.1:53";
  const AnswerCase& c = GetParam();
  NS_SetPlatformSetting(kServerSetting, server);
  const Heard heard = Lookup(c.domain);
  // Wine 8's DnsQuery fails every SRV answer with DNS_ERROR_BAD_PACKET (its
  // A answers it reads); Windows reads them.
  if (heard.status == NS_ERROR_FAILURE && c.status != NS_ERROR_UNKNOWN_HOST && UnderWine()) {
    GTEST_SKIP() << "Wine's DnsQuery cannot read SRV answers";
  }
  EXPECT_EQ(c.status, heard.status);
  EXPECT_EQ(c.text, heard.text);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DnsAnswerTest,
    ::testing::Values(AnswerCase{"Record", "example.test", NS_OK, "xmpp.example.test:5999"},
                      AnswerCase{"ServiceNotOffered", "none.example.test",
                                 NS_ERROR_DNS_SERVICE_NOT_OFFERED, ""},
                      AnswerCase{"NoSuchName", "missing.example.test", NS_ERROR_UNKNOWN_HOST, ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// DnsQuery takes IPv4 addresses only, asked on the DNS port; a setting it
// cannot follow is refused at once rather than quietly asking other
// servers.
TEST_F(DnsLookupTest, RefusesServersDnsQueryCannotAsk) {
  for (const char* setting :
       {"127.0.0.1:5353", "::1", "[::1]:53", "resolver.test", "127.0.0.1,", "127.0.0.1:53x"}) {
    NS_SetPlatformSetting(kServerSetting, setting);
    nsCOMPtr<nsICancelable> request;
    EXPECT_EQ(NS_ERROR_FAILURE, Start("example.test", request)) << setting;
    EXPECT_FALSE(request) << setting;
  }
  RunMainLoopUntil([] { return false; }, 100ms);
  EXPECT_EQ(0, listener->heard.calls);
}

TEST_F(DnsLookupTest, CancelAnswersOnceWithTheReason) {
  const char* server = std::getenv("IM_TEST_DNS_SERVER");
  if (!server) GTEST_SKIP() << "the script host has no DNS server on 127.0.0.1:53";
  NS_SetPlatformSetting(kServerSetting, server);
  nsCOMPtr<nsICancelable> request;
  ASSERT_EQ(NS_OK, Start("example.test", request));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, request->Cancel(NS_OK));
  // Before the loop runs again, so before any answer can be out.
  EXPECT_EQ(NS_OK, request->Cancel(NS_ERROR_ABORT));
  EXPECT_EQ(NS_OK, request->Cancel(NS_ERROR_NET_RESET));
  ASSERT_TRUE(RunMainLoopUntil([&] { return listener->heard.calls > 0; }, 5s));
  // The server's answer comes too, and is dropped.
  RunMainLoopUntil([] { return false; }, 500ms);
  EXPECT_EQ(1, listener->heard.calls);
  EXPECT_EQ(NS_ERROR_ABORT, listener->heard.status);
  EXPECT_EQ("", listener->heard.text);
}

TEST_F(DnsLookupTest, LateAnswerTimesOut) {
  const char* server = std::getenv("IM_TEST_DNS_SERVER");
  if (!server) GTEST_SKIP() << "the script host has no DNS server on 127.0.0.1:53";
  NS_SetPlatformSetting(kServerSetting, server);
  NS_SetPlatformSetting("network.dns.timeout_ms", "300");
  const Heard heard = Lookup("slow.example.test");
  NS_ClearPlatformSetting("network.dns.timeout_ms");
  EXPECT_EQ(NS_ERROR_NET_TIMEOUT, heard.status);
  // The answer that comes a second later finds nobody.
  RunMainLoopUntil([] { return false; }, 1500ms);
  EXPECT_EQ(1, listener->heard.calls);
}

}  // namespace
