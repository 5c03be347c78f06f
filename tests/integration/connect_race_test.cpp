// Connecting to the first of several loopback addresses that answers, the
// way RFC 8305 races them: an address that swallows its connection attempt
// (a listener whose queue is full) gives way to the next after the delay,
// one that refuses gives way at once, and the first to connect wins.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RefusingPort.h"
#include "nsConnectRace.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// Listeners on 127.0.0.1 at kernel-chosen ports.
struct Addresses {
  asio::io_context setup;
  // Accepts connections into its queue (nobody takes them out).
  tcp::acceptor answering{setup, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  // A queue of one, filled: further attempts get no answer at all.
  tcp::acceptor swallowing{setup};
  tcp::socket filler{setup};
  // Nothing listens there.
  RefusingPort refusing;

  Addresses() {
    swallowing.open(tcp::v4());
    swallowing.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    swallowing.listen(0);
    filler.connect(swallowing.local_endpoint());
  }

  tcp::endpoint Named(const std::string& aName) const {
    if (aName == "answering") return answering.local_endpoint();
    if (aName == "swallowing") return swallowing.local_endpoint();
    return refusing.Endpoint();
  }
};

struct Outcome {
  asio::error_code error;
  tcp::endpoint peer;
  bool open = false;
};

TEST(ConnectRace, FirstToConnectWins) {
  struct Case {
    const char* name;
    std::vector<std::string> addresses;
    // The address that wins, or "" when every attempt fails.
    std::string winner;
  };
  const Case cases[] = {
      {"a silent address gives way after the delay", {"swallowing", "answering"}, "answering"},
      {"a refusing address gives way at once", {"refusing", "answering"}, "answering"},
      {"the first that answers is kept", {"answering", "swallowing"}, "answering"},
      {"every address refuses", {"refusing", "refusing"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Addresses addresses;
    std::vector<tcp::endpoint> endpoints;
    for (const std::string& name : c.addresses) endpoints.push_back(addresses.Named(name));
    asio::io_context loop;
    std::optional<Outcome> outcome;
    auto race = std::make_shared<nsConnectRace>(
        loop, endpoints, 100ms,
        [&](const asio::error_code& aError, tcp::socket aSocket, const tcp::endpoint& aPeer) {
          outcome = Outcome{aError, aPeer, aSocket.is_open()};
        });
    race->Start();
    while (!outcome && loop.run_one_for(10s) > 0) {
    }
    ASSERT_TRUE(outcome);
    if (c.winner.empty()) {
      EXPECT_EQ(asio::error::connection_refused, outcome->error);
      EXPECT_FALSE(outcome->open);
    } else {
      EXPECT_FALSE(outcome->error) << outcome->error.message();
      EXPECT_EQ(addresses.Named(c.winner), outcome->peer);
      EXPECT_TRUE(outcome->open);
    }
  }
}

// A race that is cancelled says nothing more, even when an attempt would
// still have connected.
TEST(ConnectRace, CancelledRaceIsSilent) {
  Addresses addresses;
  asio::io_context loop;
  bool done = false;
  auto race = std::make_shared<nsConnectRace>(
      loop, std::vector<tcp::endpoint>{addresses.Named("swallowing"), addresses.Named("answering")},
      200ms, [&](const asio::error_code&, tcp::socket, const tcp::endpoint&) { done = true; });
  race->Start();
  loop.run_for(50ms);
  race->Cancel();
  loop.run_for(400ms);
  EXPECT_FALSE(done);
}

}  // namespace
