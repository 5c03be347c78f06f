// ejabberd on a free port of 127.0.0.1 for the peer tests: a host with
// STARTTLS (the test certificate), DIGEST-MD5 and jabber:iq:auth with the
// digest; a host as ejabberd is configured by default, with SCRAM-SHA-1
// (with and without channel binding) and PLAIN; and a host with SHA-256
// SCRAM alone. Configuration, database and logs are in a temporary folder
// that the ejabberd user may write. Erlang's node port listens on 127.0.0.1 only and
// no port mapper daemon is started. Stopped when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PeerProcess.h"

class EjabberdPeer {
 public:
  static constexpr const char* kDomain = "example.test";
  // Passwords stored for SCRAM: PLAIN, SCRAM-SHA-1-PLUS and SCRAM-SHA-1.
  static constexpr const char* kScramDomain = "scram.example.test";
  // SCRAM-SHA-256-PLUS and SCRAM-SHA-256 only.
  static constexpr const char* kSha256Domain = "sha256.example.test";

  EjabberdPeer() = default;
  ~EjabberdPeer();
  EjabberdPeer(const EjabberdPeer&) = delete;
  EjabberdPeer& operator=(const EjabberdPeer&) = delete;

  static bool Available();

  // Starts ejabberd, waits until it listens and registers `aUser` with
  // `aPassword` on every host. False with the reason in `aError`.
  bool Start(const std::string& aUser, const std::string& aPassword, std::string& aError);

  uint16_t Port() const { return mPort; }
  std::string LogFolder() const { return mDirectory + "/logs"; }

 private:
  // ejabberdctl with the options that point it at this server.
  std::vector<std::string> Control(std::vector<std::string> aCommand) const;
  void Stop();

  std::string mDirectory;
  std::string mNode;
  uint16_t mPort = 0;
  PeerProcess mProcess;
};
