// Prosody on a free port of 127.0.0.1, with its configuration, accounts,
// certificate and log in a temporary folder of its own, for the peer tests
// and the login benchmark. It serves five virtual hosts, one per road a
// client can take, and is stopped (by the PID started) when the object
// goes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PeerProcess.h"

class ProsodyPeer {
 public:
  // STARTTLS with the test certificate; PLAIN only once TLS is on.
  static constexpr const char* kDomain = "example.test";
  // SASL ANONYMOUS, without TLS: the test certificate names only kDomain.
  static constexpr const char* kAnonymousDomain = "anon.example.test";
  // No SASL at all, so that clients take jabber:iq:auth, with the
  // password in the clear.
  static constexpr const char* kLegacyDomain = "legacy.example.test";
  // PLAIN without TLS.
  static constexpr const char* kPlainDomain = "plain.example.test";
  // As Debian configures Prosody: hashed passwords, so SCRAM-SHA-1 and
  // PLAIN after STARTTLS.
  static constexpr const char* kHashedDomain = "hashed.example.test";

  ProsodyPeer() = default;
  ~ProsodyPeer();
  ProsodyPeer(const ProsodyPeer&) = delete;
  ProsodyPeer& operator=(const ProsodyPeer&) = delete;

  // Whether Prosody is installed.
  static bool Available();

  // One more account on kDomain, registered by Start; for tests that need
  // two parties.
  void AddAccount(const std::string& aUser, const std::string& aPassword);

  // Registers `aUser` with `aPassword` on every host with accounts, starts
  // Prosody and waits until it listens. False with the reason in `aError`.
  bool Start(const std::string& aUser, const std::string& aPassword, std::string& aError);

  uint16_t Port() const { return mPort; }
  // The port that speaks TLS from the first byte (XEP-0368), the
  // certificate chosen by the server name the client sends.
  uint16_t DirectTlsPort() const { return mDirectTlsPort; }
  // The process started, for a test that freezes it (SIGSTOP) and lets it
  // go on again.
  pid_t Pid() const { return mProcess.Pid(); }
  std::string LogFile() const;

 private:
  std::vector<std::pair<std::string, std::string>> mMoreAccounts;
  std::string mDirectory;
  uint16_t mPort = 0;
  uint16_t mDirectTlsPort = 0;
  PeerProcess mProcess;
};
