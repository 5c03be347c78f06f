// The real socket transport and the system under it: the TCP keep-alive
// the kernel runs for the connection (read from /proc/net/tcp), and a
// process that has no descriptor left. Linux's own; the transport's other
// tests, in transport_test.cpp, run on every system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <nspr/prnetdb.h>
#include <sys/resource.h>

#include <asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "KernelTcpTimer.h"
#include "TransportProbe.h"

// Present only in a build with UndefinedBehaviorSanitizer.
extern "C" __attribute__((weak)) void __ubsan_handle_dynamic_type_cache_miss_abort();

namespace {

class TransportSystemTest : public ::testing::Test {
 protected:
  nsCOMPtr<TransportProbe> probe = new TransportProbe;
};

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

class TransportKeepAliveTest : public TransportSystemTest,
                               public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(TransportKeepAliveTest, IsTheSystemsOnTheSocket) {
  const KeepAliveCase& row = GetParam();
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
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
  std::ifstream table("/proc/net/tcp");
  const KernelTcpTimer timer = KernelTcpTimerOf(table, PR_ntohs(self.inet.port));
  EXPECT_EQ(row.kind, timer.kind);
  // Without the idle time asked for, the system waits two hours.
  EXPECT_LE(timer.left, row.idle * 100);
  probe->transport->Close(NS_OK);
  ASSERT_TRUE(probe->WaitForStop());
}

INSTANTIATE_TEST_SUITE_P(Rows, TransportKeepAliveTest,
                         ::testing::Values(KeepAliveCase{"NotAsked", -1, -1, 0, 0},
                                           KeepAliveCase{"AskedFirst", 7, -1, 2, 7},
                                           KeepAliveCase{"AskedOnceUp", -1, 9, 2, 9},
                                           KeepAliveCase{"TurnedOffAgain", 7, 0, 0, 0}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// A process out of descriptors cannot make the socket: that is what it
// hears, not a refusal by a server that was never asked. In a child
// process, so that this one keeps its descriptors. (A name to resolve would
// end as an unknown host: the system's resolver says only that when it
// cannot read its files.)
TEST_F(TransportSystemTest, NoDescriptorLeftIsToldAsSuch) {
  // UndefinedBehaviorSanitizer checks a virtual call through a pipe of its
  // own, which a process without descriptors cannot make.
  if (&__ubsan_handle_dynamic_type_cache_miss_abort) {
    GTEST_SKIP() << "UndefinedBehaviorSanitizer needs descriptors of its own";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        const uint16_t port = acceptor.local_endpoint().port();
        // One connection first, so that everything the transports share is
        // set up while descriptors are still to be had.
        nsCOMPtr<TransportProbe> first = new TransportProbe;
        if (NS_FAILED(first->Create({}, "127.0.0.1", port)) || NS_FAILED(first->Open()) ||
            !first->WaitForStatus(NS_NET_STATUS_CONNECTED_TO)) {
          std::exit(2);
        }
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::exit(3);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        nsCOMPtr<TransportProbe> second = new TransportProbe;
        if (NS_FAILED(second->Create({}, "127.0.0.1", port)) || NS_FAILED(second->Open()) ||
            !second->WaitForStop()) {
          std::exit(4);
        }
        std::fprintf(stderr, "stopped with %s\n", CodeName(second->stopStatus).c_str());
        std::exit(second->stopStatus == NS_ERROR_NO_DESCRIPTORS ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "stopped with NS_ERROR_NO_DESCRIPTORS");
}

}  // namespace
