// A DNS server that takes every query and never answers: a UDP socket on
// 127.0.0.1 at a port the system gives out, closed with the object.
#pragma once

#include <cstdint>
#include <string>

class SilentUdpServer {
 public:
  SilentUdpServer();
  ~SilentUdpServer();
  SilentUdpServer(const SilentUdpServer&) = delete;
  SilentUdpServer& operator=(const SilentUdpServer&) = delete;

  // 0 when the socket could not be made.
  uint16_t Port() const { return mPort; }
  // "127.0.0.1:port", for the DNS service's setting.
  std::string Address() const { return "127.0.0.1:" + std::to_string(mPort); }

 private:
  int mSocket = -1;
  uint16_t mPort = 0;
};
