// The command line, over the config file's settings. Passwords never come
// from the command line: they are read from a file, the IMXMPP_PASSWORD
// environment variable, the config's password-command or a prompt without
// echo.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Options {
  std::string jid;  // user@domain[/resource], or a domain alone with --anonymous
  std::string passwordFile;
  std::string passwordCommand;  // only from the config file
  std::string server;
  int port = 0;
  bool ssl = false;
  bool noTls = false;
  bool legacy = false;
  bool anonymous = false;
  bool plainPassword = false;
  bool allowCleartextPassword = false;
  std::string proxy;     // host:port of an HTTP proxy
  std::string resource;  // --resource; empty: the one of --jid, else a random one
  std::string caFile;
  // host:port of the DNS server that finds the domain's servers; empty for
  // the system's.
  std::string dnsServer;
  std::vector<std::string> to;
  // "-": read it from standard input.
  std::optional<std::string> message;
  bool interactive = false;
  bool reconnect = false;
  bool trace = false;
  // The SASL mechanisms allowed, separated by spaces, in the library's
  // order of preference; empty for all it supports.
  std::string mechanisms;
  int timeoutSeconds = 30;
  // Seconds of silence from the server after which it is pinged; it counts
  // as gone when it stays silent for half as long again. 0: no keep-alive.
  int keepAliveSeconds = 60;
  // After --message to another domain: how long to wait for its server's
  // failure.
  int errorWaitSeconds = 5;
};

// Reads the config file and the arguments; on a mistake prints why (and,
// for the command line's, the usage) to stderr and returns nothing.
// --help and --version print and exit.
std::optional<Options> ParseOptions(int aArgc, char** aArgv);

// The mechanisms this client may log in with, for the user to read:
// "SCRAM-SHA-256, PLAIN".
std::string AllowedMechanisms(const Options& aOptions);
