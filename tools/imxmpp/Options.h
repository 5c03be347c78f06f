// The command line. Passwords never come from it: they are read from a
// file, the IMXMPP_PASSWORD environment variable or a prompt without echo.
#pragma once

#include <optional>
#include <string>

struct Options {
  std::string jid;  // user@domain, or a domain alone with --anonymous
  std::string passwordFile;
  std::string server;
  int port = 0;
  bool ssl = false;
  bool noTls = false;
  bool legacy = false;
  bool anonymous = false;
  bool plainPassword = false;
  std::string proxy;  // host:port of an HTTP proxy
  std::string resource = "imxmpp";
  std::string caFile;
  // host:port of the DNS server that finds the domain's servers; empty for
  // the system's.
  std::string dnsServer;
  std::string to;
  std::string message;
  bool interactive = false;
  bool trace = false;
  // The SASL mechanisms allowed, separated by spaces, in the library's
  // order of preference; empty for all it supports.
  std::string mechanisms;
  int timeoutSeconds = 30;
  // Seconds of silence from the server after which it is pinged; it counts
  // as gone when it stays silent for half as long again. 0: no keep-alive.
  int keepAliveSeconds = 60;
};

// Reads the arguments; on a mistake prints why and the usage to stderr and
// returns nothing.
std::optional<Options> ParseOptions(int aArgc, char** aArgv);

// The mechanisms this client may log in with, for the user to read:
// "SCRAM-SHA-256, PLAIN".
std::string AllowedMechanisms(const Options& aOptions);
