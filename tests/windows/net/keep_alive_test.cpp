// TCP keep-alive through Winsock: the times the transport sets must reach
// the system. Under Wine the system is Linux's, whose /proc/net/tcp (drive
// Z: is the root) tells the keep-alive timer of each connection; on Windows
// itself there is no such table and the test is skipped.
#include <gtest/gtest.h>

#include <nspr/prnetdb.h>

#include <asio.hpp>
#include <fstream>
#include <sstream>

#include "TransportProbe.h"

namespace {

constexpr char kKernelTable[] = "Z:\\proc\\net\\tcp";

// The kernel's timer kind (2 while the keep-alive timer runs, 0 for none)
// and the hundredths of a second it has left, for the established
// connection from `aLocalPort`; kind -1 when there is none.
std::pair<int, unsigned long> KernelTimerOf(std::ifstream& aTable, uint16_t aLocalPort) {
  constexpr char kEstablished[] = "01";
  std::string line;
  std::getline(aTable, line);
  while (std::getline(aTable, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer;
    fields >> slot >> local >> remote >> state >> queues >> timer;
    if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) != aLocalPort ||
        state != kEstablished) {
      continue;
    }
    return {std::stoi(timer.substr(0, 2), nullptr, 16),
            std::stoul(timer.substr(timer.find(':') + 1), nullptr, 16)};
  }
  return {-1, 0};
}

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
  const auto [kind, left] = KernelTimerOf(table, PR_ntohs(self.inet.port));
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
