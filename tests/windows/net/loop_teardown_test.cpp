// Tearing down an io_context ends the thread Asio started for its timers.
// One that outlives its io_context goes on reading and writing the freed
// io_context, and whatever reuses that memory is overwritten later on (a
// crash in a later teardown or in an unrelated object).
//
// The race's timer is begun in the platform's file and the loop torn down
// here: this file includes GoogleTest's headers (and with them <pthread.h>)
// before Asio, the platform's files do not, and both must start and join
// Asio's threads the same way. The build's own check (windows/
// CheckAsioThreads.cmake) looks at every program for the same fault.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// After asio.hpp, which brings windows.h in the order Winsock needs.
#include <tlhelp32.h>

#include "nsConnectRace.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// The threads of this process that are running now.
std::set<DWORD> RunningThreads() {
  std::set<DWORD> threads;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.insert(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return threads;
}

struct TeardownCase {
  const char* name;
  // Starts work on `aLoop`, owned by what it returns; `aListener` accepts
  // connections (nobody takes them).
  std::function<std::shared_ptr<void>(asio::io_context& aLoop, const tcp::endpoint& aListener)>
      start;
  // Runs the loop until that work is done before the teardown; otherwise
  // the loop goes with it still under way.
  bool finish;
};

void PrintTo(const TeardownCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class LoopTeardownTest : public ::testing::TestWithParam<TeardownCase> {};

TEST_P(LoopTeardownTest, LeavesNoThreadBehind) {
  const TeardownCase& c = GetParam();
  asio::io_context setup;
  tcp::acceptor listener(setup, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::set<DWORD> before = RunningThreads();
  {
    asio::io_context loop;
    std::shared_ptr<void> work = c.start(loop, listener.local_endpoint());
    if (c.finish) {
      loop.run_for(5s);
    } else {
      loop.poll();
    }
  }
  std::vector<DWORD> left;
  for (const DWORD thread : RunningThreads()) {
    if (!before.count(thread)) left.push_back(thread);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " thread(s) outlived their io_context";
}

// The platform's race, whose timer and sockets are begun in its own file.
std::shared_ptr<void> Race(asio::io_context& aLoop, const tcp::endpoint& aListener) {
  auto race = std::make_shared<nsConnectRace>(
      aLoop, std::vector<tcp::endpoint>{aListener, aListener}, 1h,
      [](const asio::error_code&, tcp::socket, const tcp::endpoint&) {});
  race->Start();
  return race;
}

INSTANTIATE_TEST_SUITE_P(Work, LoopTeardownTest,
                         ::testing::Values(TeardownCase{"RaceDone", Race, true},
                                           TeardownCase{"RaceStillConnecting", Race, false}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
