#include "DnsmasqPeer.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace std::chrono_literals;

DnsmasqPeer::~DnsmasqPeer() {
  mProcess.Stop();
  if (!mFolder.empty()) std::filesystem::remove_all(mFolder);
}

bool DnsmasqPeer::Start(const std::vector<std::string>& aRecords, std::string& aError) {
  const std::string program = PeerProcess::Find("dnsmasq");
  if (program.empty()) {
    aError = "dnsmasq is not installed (Debian package dnsmasq-base)";
    return false;
  }
  char folder[] = "/tmp/dnsmasq-peer-XXXXXX";
  if (!mkdtemp(folder)) {
    aError = "no temporary folder";
    return false;
  }
  mFolder = folder;
  mPort = PeerProcess::FreeLoopbackPort();
  if (mPort == 0) {
    aError = "no free port";
    return false;
  }
  std::vector<std::string> arguments = {
      "--no-daemon",
      "--port=" + std::to_string(mPort),
      "--listen-address=127.0.0.1",
      "--bind-interfaces",
      "--no-resolv",
      "--no-hosts",
      "--pid-file=" + (mFolder / "dnsmasq.pid").string(),
  };
  arguments.insert(arguments.end(), aRecords.begin(), aRecords.end());
  if (!mProcess.Start(program, arguments, (mFolder / "dnsmasq.log").string(), aError)) {
    return false;
  }
  if (!mProcess.WaitForPort(mPort, 10s)) {
    aError = "dnsmasq did not start:\n" + ReadLog();
    return false;
  }
  return true;
}

std::string DnsmasqPeer::ReadLog() const {
  std::ifstream file(mFolder / "dnsmasq.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
