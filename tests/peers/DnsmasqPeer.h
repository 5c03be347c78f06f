// dnsmasq on 127.0.0.1 at a free port, answering with the records it is
// given, its files in a temporary folder; stopped and removed with the
// object.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "PeerProcess.h"

class DnsmasqPeer {
 public:
  DnsmasqPeer() = default;
  ~DnsmasqPeer();
  DnsmasqPeer(const DnsmasqPeer&) = delete;
  DnsmasqPeer& operator=(const DnsmasqPeer&) = delete;

  // Starts with `aRecords`, dnsmasq options such as "--srv-host=..."; false
  // with the reason in `aError` when it cannot.
  bool Start(const std::vector<std::string>& aRecords, std::string& aError);
  uint16_t Port() const { return mPort; }
  // "127.0.0.1:port", for the DNS service's setting.
  std::string Address() const { return "127.0.0.1:" + std::to_string(mPort); }
  std::string ReadLog() const;

 private:
  std::filesystem::path mFolder;
  PeerProcess mProcess;
  uint16_t mPort = 0;
};
