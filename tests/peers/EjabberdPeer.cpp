#include "EjabberdPeer.h"

#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "PeerCommand.h"
#include "TestCertificates.h"

namespace {

constexpr char kControl[] = "ejabberdctl";
constexpr char kUser[] = "ejabberd";
// Erlang starts in a few seconds; the first start of a database takes
// longer.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kCommandTimeout = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

bool WriteFile(const std::filesystem::path& aPath, const std::string& aText) {
  std::ofstream file(aPath, std::ios::binary);
  file << aText;
  return file.good();
}

std::string Configuration(const std::filesystem::path& aDirectory, uint16_t aPort) {
  std::ostringstream text;
  text << "hosts: [\"" << EjabberdPeer::kDomain << "\", \"" << EjabberdPeer::kScramDomain
       << "\", \"" << EjabberdPeer::kSha256Domain << "\"]\n"
       << "loglevel: info\n"
       << "certfiles: [\"" << (aDirectory / "server.pem").string() << "\", \""
       << (aDirectory / "subdomains.pem").string() << "\"]\n"
       << "listen:\n"
       << "  -\n"
       << "    port: " << aPort << "\n"
       << "    ip: \"127.0.0.1\"\n"
       << "    module: ejabberd_c2s\n"
       << "    starttls: true\n"
       << "auth_method: internal\n"
       // DIGEST-MD5 needs the passwords themselves, and is off unless no
       // mechanism is disabled.
       << "auth_password_format: plain\n"
       << "disable_sasl_mechanisms: []\n"
       << "host_config:\n"
       // ejabberd's defaults.
       << "  \"" << EjabberdPeer::kScramDomain << "\":\n"
       << "    auth_password_format: scram\n"
       << "    disable_sasl_mechanisms: [\"DIGEST-MD5\", \"X-OAUTH2\"]\n"
       << "  \"" << EjabberdPeer::kSha256Domain << "\":\n"
       << "    auth_password_format: scram\n"
       << "    auth_scram_hash: sha256\n"
       << "    disable_sasl_mechanisms: [\"PLAIN\", \"SCRAM-SHA-1\", \"DIGEST-MD5\", "
          "\"X-OAUTH2\"]\n"
       << "modules:\n"
       << "  mod_legacy_auth: {}\n"
       << "  mod_roster: {}\n"
       << "  mod_disco: {}\n";
  return text.str();
}

// ejabberdctl's own settings: the node's distribution port on 127.0.0.1
// instead of a port mapper daemon on every interface, and where the node
// writes its process id.
std::string ControlSettings(const std::filesystem::path& aDirectory, uint16_t aDistributionPort) {
  std::ostringstream text;
  text << "ERL_DIST_PORT=" << aDistributionPort << "\n"
       << "ERL_OPTIONS='-kernel inet_dist_use_interface {127,0,0,1}'\n"
       << "EJABBERD_PID_PATH=" << (aDirectory / "ejabberd.pid").string() << "\n";
  return text.str();
}

bool GiveToUser(const std::filesystem::path& aDirectory, const char* aUser) {
  const passwd* user = getpwnam(aUser);
  if (!user) return false;
  if (chown(aDirectory.c_str(), user->pw_uid, user->pw_gid) != 0) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(aDirectory)) {
    if (chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) return false;
  }
  return true;
}

}  // namespace

EjabberdPeer::~EjabberdPeer() {
  Stop();
  if (!mDirectory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(mDirectory, ignored);
  }
}

bool EjabberdPeer::Available() { return !PeerProcess::Find(kControl).empty(); }

std::vector<std::string> EjabberdPeer::Control(std::vector<std::string> aCommand) const {
  const std::filesystem::path directory(mDirectory);
  std::vector<std::string> arguments = {"--ctl-config", (directory / "ejabberdctl.cfg").string(),
                                        "--config",     (directory / "ejabberd.yml").string(),
                                        "--spool",      (directory / "spool").string(),
                                        "--logs",       (directory / "logs").string(),
                                        "--node",       mNode};
  arguments.insert(arguments.end(), aCommand.begin(), aCommand.end());
  return arguments;
}

bool EjabberdPeer::Start(const std::string& aUser, const std::string& aPassword,
                         std::string& aError) {
  const std::string control = PeerProcess::Find(kControl);
  if (control.empty()) {
    aError = "ejabberd is not installed";
    return false;
  }
  std::string pattern =
      (std::filesystem::temp_directory_path() / "imservice-ejabberd-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    aError = "no temporary folder";
    return false;
  }
  mDirectory = pattern;
  mNode = "imtest" + std::to_string(getpid()) + "@localhost";
  const std::filesystem::path directory(mDirectory);
  std::filesystem::create_directory(directory / "spool");
  std::filesystem::create_directory(directory / "logs");
  mPort = PeerProcess::FreeLoopbackPort();
  const uint16_t distributionPort = PeerProcess::FreeLoopbackPort();
  const ServerIdentity& identity = TestCertificates::Get().good;
  const ServerIdentity& subdomains = TestCertificates::Get().subdomains;
  if (mPort == 0 || distributionPort == 0 || distributionPort == mPort ||
      !WriteFile(directory / "server.pem", identity.chainPem + identity.keyPem) ||
      !WriteFile(directory / "subdomains.pem", subdomains.chainPem + subdomains.keyPem) ||
      !WriteFile(directory / "ejabberd.yml", Configuration(directory, mPort)) ||
      !WriteFile(directory / "ejabberdctl.cfg", ControlSettings(directory, distributionPort)) ||
      !GiveToUser(directory, kUser)) {
    aError = "cannot set up " + mDirectory;
    return false;
  }

  if (!mProcess.Start(control, Control({"foreground"}), (directory / "stdout.log").string(),
                      aError)) {
    return false;
  }
  if (!mProcess.WaitForPort(mPort, kStartTimeout)) {
    aError = "ejabberd does not listen on port " + std::to_string(mPort) + ", see " + LogFolder();
    return false;
  }
  for (const char* host : {kDomain, kScramDomain, kSha256Domain}) {
    if (RunCommand(control, Control({"register", aUser, host, aPassword}),
                   (directory / "ejabberdctl.log").string(), kCommandTimeout, aError) != 0) {
      return false;
    }
  }
  return true;
}

void EjabberdPeer::Stop() {
  if (!mProcess.Running()) return;
  // The server runs under su as the ejabberd user, below the script that
  // was started: it is asked to stop, and the script ends with it.
  std::string ignored;
  RunCommand(PeerProcess::Find(kControl), Control({"stop"}), mDirectory + "/ejabberdctl.log",
             kCommandTimeout, ignored);
  const auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
  while (mProcess.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollInterval);
  }
  if (mProcess.Running()) {
    // A node that did not stop is ended by the process id it wrote.
    std::ifstream pidFile(mDirectory + "/ejabberd.pid");
    pid_t node = 0;
    if (pidFile >> node && node > 0) kill(node, SIGKILL);
    mProcess.Stop();
  }
}
