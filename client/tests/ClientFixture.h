// A Client on the module's real socket over the fake network: the test
// plays the server, byte for byte, and reads what the client writes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "FakeNetwork.h"
#include "imclient/Client.h"

class ClientFixture : public ::testing::Test {
 protected:
  ClientFixture();

  // Connects and plays a server through PLAIN, binding (resource "desk")
  // to the ready state; what was written on the way is taken.
  void LogIn();
  // What the client has written since the last call.
  std::string Written();
  // Bytes from the server, on the current connection.
  void Deliver(std::string_view aBytes);
  // The transport stops with `aStatus`, as the network or a closed
  // stream makes it.
  void Stop(nsresult aStatus);

  FakeNetwork network;
  nsCOMPtr<imclient::Settings> settings;
  imclient::Client client;
  std::vector<imclient::SessionEnd> ends;
};

// The address of a test's contact.
imclient::Jid Contact(std::string_view aText = "bob@example.com");
