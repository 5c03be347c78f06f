#include "ProsodyPeer.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PeerCommand.h"
#include "TestCertificates.h"

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kCommandTimeout = std::chrono::seconds(20);

bool WriteFile(const std::filesystem::path& aPath, const std::string& aText) {
  std::ofstream file(aPath, std::ios::binary);
  file << aText;
  return file.good();
}

std::string Configuration(const std::filesystem::path& aDirectory, uint16_t aPort,
                          uint16_t aDirectTlsPort) {
  const std::string directory = aDirectory.string();
  std::ostringstream text;
  text << "run_as_root = true\n"
       << "daemonize = false\n"
       << "pidfile = \"" << directory << "/prosody.pid\"\n"
       << "data_path = \"" << directory << "/data\"\n"
       << "certificates = \"" << directory << "/certs\"\n"
       << "log = \"" << directory << "/prosody.log\"\n"
       << "interfaces = { \"127.0.0.1\" }\n"
       << "c2s_ports = { " << aPort << " }\n"
       << "c2s_direct_tls_ports = { " << aDirectTlsPort
       << " }\n"
       // Without a certificate of its own the port wants one per host in
       // the certificates folder; the STARTTLS host's serves it.
       << "c2s_direct_tls_ssl = { certificate = \"" << directory << "/server.crt\"; key = \""
       << directory << "/server.key\" }\n"
       << "s2s_ports = {}\nhttp_ports = {}\nhttps_ports = {}\ncomponent_ports = {}\n"
       << "modules_enabled = { \"roster\"; \"saslauth\"; \"tls\"; \"disco\"; \"ping\"; "
          "\"legacyauth\"; \"posix\" }\n"
       << "authentication = \"internal_plain\"\n"
       // Encryption is each host's choice below, not a rule for all.
       << "c2s_require_encryption = false\n"
       << "VirtualHost \"" << ProsodyPeer::kDomain << "\"\n"
       << "  ssl = { certificate = \"" << directory << "/server.crt\"; key = \"" << directory
       << "/server.key\" }\n"
       << "VirtualHost \"" << ProsodyPeer::kAnonymousDomain << "\"\n"
       << "  authentication = \"anonymous\"\n"
       << "VirtualHost \"" << ProsodyPeer::kLegacyDomain << "\"\n"
       << "  modules_disabled = { \"saslauth\" }\n"
       << "  allow_unencrypted_plain_auth = true\n"
       << "VirtualHost \"" << ProsodyPeer::kPlainDomain << "\"\n"
       << "  allow_unencrypted_plain_auth = true\n"
       << "VirtualHost \"" << ProsodyPeer::kHashedDomain << "\"\n"
       << "  authentication = \"internal_hashed\"\n"
       << "  ssl = { certificate = \"" << directory << "/hashed.crt\"; key = \"" << directory
       << "/hashed.key\" }\n";
  return text.str();
}

}  // namespace

ProsodyPeer::~ProsodyPeer() {
  mProcess.Stop();
  if (!mDirectory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(mDirectory, ignored);
  }
}

bool ProsodyPeer::Available() {
  return !PeerProcess::Find("prosody").empty() && !PeerProcess::Find("prosodyctl").empty();
}

void ProsodyPeer::AddAccount(const std::string& aUser, const std::string& aPassword) {
  mMoreAccounts.emplace_back(aUser, aPassword);
}

std::string ProsodyPeer::LogFile() const { return mDirectory + "/prosody.log"; }

bool ProsodyPeer::Start(const std::string& aUser, const std::string& aPassword,
                        std::string& aError) {
  const std::string prosody = PeerProcess::Find("prosody");
  const std::string prosodyctl = PeerProcess::Find("prosodyctl");
  if (prosody.empty() || prosodyctl.empty()) {
    aError = "prosody is not installed";
    return false;
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "imservice-prosody-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    aError = "no temporary folder";
    return false;
  }
  mDirectory = pattern;
  const std::filesystem::path directory(mDirectory);
  std::filesystem::create_directory(directory / "data");
  std::filesystem::create_directory(directory / "certs");
  mPort = PeerProcess::FreeLoopbackPort();
  mDirectTlsPort = PeerProcess::FreeLoopbackPort();
  const ServerIdentity& identity = TestCertificates::Get().good;
  const ServerIdentity& hashed = TestCertificates::Get().subdomains;
  const std::string configuration = (directory / "prosody.cfg.lua").string();
  if (mPort == 0 || mDirectTlsPort == 0 || mDirectTlsPort == mPort ||
      !WriteFile(directory / "server.crt", identity.chainPem) ||
      !WriteFile(directory / "server.key", identity.keyPem) ||
      !WriteFile(directory / "hashed.crt", hashed.chainPem) ||
      !WriteFile(directory / "hashed.key", hashed.keyPem) ||
      !WriteFile(configuration, Configuration(directory, mPort, mDirectTlsPort))) {
    aError = "cannot set up " + mDirectory;
    return false;
  }

  const std::string commandLog = (directory / "prosodyctl.log").string();
  for (const char* host : {kDomain, kLegacyDomain, kPlainDomain, kHashedDomain}) {
    if (RunCommand(prosodyctl, {"--config", configuration, "register", aUser, host, aPassword},
                   commandLog, kCommandTimeout, aError) != 0) {
      return false;
    }
  }
  for (const auto& [user, password] : mMoreAccounts) {
    if (RunCommand(prosodyctl, {"--config", configuration, "register", user, kDomain, password},
                   commandLog, kCommandTimeout, aError) != 0) {
      return false;
    }
  }
  if (!mProcess.Start(prosody, {"--config", configuration}, (directory / "stdout.log").string(),
                      aError)) {
    return false;
  }
  for (const uint16_t port : {mPort, mDirectTlsPort}) {
    if (!mProcess.WaitForPort(port, kStartTimeout)) {
      aError = "prosody does not listen on port " + std::to_string(port) + ", see " + LogFile();
      return false;
    }
  }
  return true;
}
