// TCP keep-alive through Winsock: the times the transport sets must reach
// the system. Under Wine the system is Linux's, whose /proc/net/tcp (drive
// Z: is the root) tells the keep-alive timer of each connection; on Windows
// itself there is no such table and the test is skipped.
#include <gtest/gtest.h>

#include <nspr/prnetdb.h>

#include <asio.hpp>
#include <fstream>

#include "KernelTcpTimer.h"
#include "TransportProbe.h"

namespace {

constexpr char kKernelTable[] = "Z:\\proc\\net\\tcp";

struct KeepAliveCase {
  const char* name;
  // Idle seconds asked for before the connection and once it is up; -1:
  // not asked.
  int before;
  int after;
  // The kernel's timer kind then, and the most idle seconds it may have.
  int kind;
  unsigned long idle;
};

void PrintTo(const KeepAliveCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class WinsockKeepAliveTest : public ::testing::TestWithParam<KeepAliveCase> {};

TEST_P(WinsockKeepAliveTest, ReachesTheSystem) {
  if (!std::ifstream(kKernelTable)) GTEST_SKIP() << "no Linux kernel under this Windows";
  const KeepAliveCase& row = GetParam();
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  nsCOMPtr<TransportProbe> probe = new TransportProbe;
  ASSERT_EQ(NS_OK, probe->Create({}, "127.0.0.1", acceptor.local_endpoint().port()));
  if (row.before >= 0) {
    ASSERT_EQ(NS_OK, probe->transport->SetKeepAlive(row.before, 2));
  }
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO)) << CodeName(probe->stopStatus);
  if (row.after >= 0) {
    ASSERT_EQ(NS_OK, probe->transport->SetKeepAlive(row.after, 2));
  }
  PRNetAddr self{};
  ASSERT_EQ(NS_OK, probe->transport->GetSelfAddr(&self));
  std::ifstream table(kKernelTable);
  const auto [kind, left] = KernelTcpTimerOf(table, PR_ntohs(self.inet.port));
  EXPECT_EQ(row.kind, kind);
  EXPECT_LE(left, row.idle * 100);
  probe->transport->Close(NS_OK);
  ASSERT_TRUE(probe->WaitForStop());
}

INSTANTIATE_TEST_SUITE_P(Rows, WinsockKeepAliveTest,
                         ::testing::Values(KeepAliveCase{"NotAsked", -1, -1, 0, 0},
                                           KeepAliveCase{"AskedFirst", 7, -1, 2, 7},
                                           KeepAliveCase{"AskedOnceUp", -1, 9, 2, 9},
                                           KeepAliveCase{"TurnedOffAgain", 7, 0, 0, 0}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
