#include "Options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "Command.h"
#include "Config.h"
#include "imIXmppSocketOptions.h"

namespace {
constexpr char kUsageLine[] = "usage: imxmpp [--jid USER@DOMAIN[/RESOURCE]] [options]\n";
constexpr char kOptions[] =
    "  --jid JID             the account, and the resource to bind if it names one\n"
    "                        (default resource: imxmpp- and a few random characters)\n"
    "  --password-file FILE  read the password from FILE's first line (else\n"
    "                        $IMXMPP_PASSWORD, else the config's password-command,\n"
    "                        else a prompt)\n"
    "  --server HOST         connect to HOST instead of looking the domain up\n"
    "  --port N              the server's port (default 5222, 5223 with --ssl); without\n"
    "                        --server, the domain's own host at that port, no SRV lookup\n"
    "  --ssl                 TLS from the first byte\n"
    "  --no-tls              no STARTTLS: the password then goes only as a hash (SCRAM,\n"
    "                        DIGEST-MD5, the legacy digest); the rest is unencrypted\n"
    "  --legacy              legacy jabber:iq:auth authentication (no XMPP 1.0 negotiation)\n"
    "  --anonymous           SASL ANONYMOUS login (--jid gives the domain)\n"
    "  --plain-password      legacy authentication sends the password, not the digest\n"
    "  --allow-cleartext-password\n"
    "                        send the password as it is (SASL PLAIN, the legacy password)\n"
    "                        also where TLS does not protect it: only on a network you trust\n"
    "  --mechanisms LIST     allow only these SASL mechanisms, separated by commas (default:\n"
    "                        all; the strongest the server offers is used, in this order:\n"
    "                        SCRAM-SHA-512-PLUS, SCRAM-SHA-256-PLUS, SCRAM-SHA-1-PLUS,\n"
    "                        SCRAM-SHA-512, SCRAM-SHA-256, SCRAM-SHA-1, DIGEST-MD5, PLAIN)\n"
    "  --proxy HOST:PORT     through an HTTP CONNECT proxy\n"
    "  --resource NAME       the resource to bind (instead of the one of --jid)\n"
    "  --ca-file FILE        trust the CA certificates in FILE too\n"
    "  --dns-server HOST:PORT\n"
    "                        ask this DNS server for the domain's servers (default: the\n"
    "                        system's)\n"
    "  --to JID              where messages go; may be given more than once\n"
    "  --message TEXT        send TEXT to each --to once logged in, then log out;\n"
    "                        --message - reads TEXT from standard input\n"
    "  --error-wait SECONDS  after --message to another domain, wait this long for its\n"
    "                        server to report a failure, unless the recipient confirms\n"
    "                        delivery first (default 5; 0: do not wait)\n"
    "  --interactive         send each line typed to the recipients, print what arrives;\n"
    "                        /help lists the commands\n"
    "  --reconnect           when the connection is lost, connect again, waiting longer\n"
    "                        after each failure (1 s doubling up to 60 s); Ctrl-C stops\n"
    "  --trace               print every element both ways (SASL payloads and legacy\n"
    "                        passwords redacted)\n"
    "  --timeout SECONDS     give up logging in after this long (default 30)\n"
    "  --keepalive SECONDS   ping a server that has been silent this long, and end the\n"
    "                        session when it stays silent for half as long again\n"
    "                        (default 60; 0: never)\n"
    "  --config FILE         read settings from FILE (default\n"
    "                        $XDG_CONFIG_HOME/imxmpp/config, else ~/.config/imxmpp/config)\n"
    "  --no-config           read no config file\n"
    "  --version             print the version and exit\n"
    "  --help, -h            print this help and exit\n";

constexpr char kAnonymous[] = "ANONYMOUS";

std::vector<std::string> Split(std::string_view aText, std::string_view aSeparators) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < aText.size()) {
    const size_t end = std::min(aText.find_first_of(aSeparators, at), aText.size());
    if (end > at) pieces.emplace_back(aText.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

// The names of `aList` that the library knows, in its order of preference;
// nothing when a name is unknown, with that name in `aUnknown`.
std::optional<std::string> ReadMechanisms(std::string_view aList, std::string& aUnknown) {
  std::vector<std::string> known = Split(IM_SASL_MECHANISMS, " ");
  known.emplace_back(kAnonymous);
  const std::vector<std::string> wanted = Split(aList, ", ");
  for (const std::string& name : wanted) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      aUnknown = name;
      return std::nullopt;
    }
  }
  std::string ordered;
  for (const std::string& name : known) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    if (!ordered.empty()) ordered += ' ';
    ordered += name;
  }
  return ordered;
}

bool ReadNumber(const char* aText, int aLow, int aHigh, int& aValue) {
  char* end = nullptr;
  const long value = std::strtol(aText, &end, 10);
  if (!*aText || *end || value < aLow || value > aHigh) return false;
  aValue = static_cast<int>(value);
  return true;
}
}  // namespace

namespace {
// The options that take a value, which may also come as --name=value.
constexpr std::string_view kValueOptions[] = {
    "--jid",     "--password-file", "--server",  "--port",       "--mechanisms",
    "--proxy",   "--resource",      "--ca-file", "--dns-server", "--to",
    "--message", "--error-wait",    "--timeout", "--keepalive",  "--config"};

bool TakesValue(std::string_view aName) {
  return std::find(std::begin(kValueOptions), std::end(kValueOptions), aName) !=
         std::end(kValueOptions);
}

// The config file named on the command line, or the default one (read if
// it exists); "" when none is to be read.
std::string ConfigToRead(int aArgc, char** aArgv, bool& aNamed) {
  std::string path = ConfigPath();
  aNamed = false;
  for (int i = 1; i < aArgc; ++i) {
    const std::string_view arg = aArgv[i];
    // The last of them counts.
    if (arg == "--no-config") {
      path.clear();
      aNamed = false;
    } else if (arg == "--config" && i + 1 < aArgc) {
      path = aArgv[++i];
      aNamed = true;
    } else if (TakesValue(arg)) {
      // Another option's value (--message --no-config) is no option.
      ++i;
    }
  }
  return path;
}

// The arguments with each --name=value of those options as two. A value
// given apart is taken as it is, even when it looks like --name=value
// (--message --jid=x sends "--jid=x").
std::vector<std::string> SplitValues(int aArgc, char** aArgv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < aArgc; ++i) {
    const std::string_view arg = aArgv[i];
    const size_t equals = arg.find('=');
    if (equals != std::string_view::npos && TakesValue(arg.substr(0, equals))) {
      arguments.emplace_back(arg.substr(0, equals));
      arguments.emplace_back(arg.substr(equals + 1));
      continue;
    }
    arguments.emplace_back(arg);
    if (TakesValue(arg) && i + 1 < aArgc) arguments.emplace_back(aArgv[++i]);
  }
  return arguments;
}

bool ReadFile(const std::string& aPath, std::string& aText) {
  std::ifstream file(aPath, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  aText = text.str();
  return true;
}

// ParseOptions once every --name=value is two arguments.
std::optional<Options> ReadArguments(int aArgc, char** aArgv) {
  Options options;
  auto fail = [](const std::string& aWhy) -> std::optional<Options> {
    // The mistake stays in view: the options are one --help away.
    std::fprintf(stderr, "imxmpp: %s\n%s(imxmpp --help lists the options)\n", aWhy.c_str(),
                 kUsageLine);
    return std::nullopt;
  };
  bool named = false;
  const std::string configPath = ConfigToRead(aArgc, aArgv, named);
  std::string configText;
  if (!configPath.empty() && ReadFile(configPath, configText)) {
    const std::variant<Config, ConfigError> read = ParseConfig(configText);
    if (const ConfigError* error = std::get_if<ConfigError>(&read)) {
      std::fprintf(stderr, "imxmpp: %s:%d: %s\n", configPath.c_str(), error->line,
                   error->why.c_str());
      return std::nullopt;
    }
    const Config& config = std::get<Config>(read);
    options.jid = config.account;
    options.server = config.server;
    options.port = config.port;
    options.caFile = config.caFile;
    options.passwordCommand = config.passwordCommand;
  } else if (named) {
    return fail("cannot read the config file " + configPath);
  }
  // The port of the config goes with its server: a --server of the command
  // line does not keep it.
  bool portGiven = false;
  bool serverGiven = false;
  for (int i = 1; i < aArgc; ++i) {
    const std::string_view arg = aArgv[i];
    const char* value = i + 1 < aArgc ? aArgv[i + 1] : nullptr;
    auto take = [&](std::string& aTarget) {
      if (!value) return false;
      aTarget = value;
      ++i;
      return true;
    };
    // A number within its range; a bad one is told with the range.
    std::string range;
    auto number = [&](int aLow, int aHigh, int& aTarget) {
      range = " (a number from " + std::to_string(aLow) + " to " + std::to_string(aHigh) + ")";
      ++i;
      return value && ReadNumber(value, aLow, aHigh, aTarget);
    };
    bool ok = true;
    if (arg == "--jid") {
      ok = take(options.jid);
    } else if (arg == "--password-file") {
      ok = take(options.passwordFile);
    } else if (arg == "--password" || arg.starts_with("--password=")) {
      return fail(
          "passwords are never taken from the command line; use --password-file, "
          "IMXMPP_PASSWORD, the config's password-command or the prompt");
    } else if (arg == "--server") {
      ok = take(options.server);
      serverGiven = true;
    } else if (arg == "--port") {
      ok = number(1, 65535, options.port);
      portGiven = true;
    } else if (arg == "--ssl") {
      options.ssl = true;
    } else if (arg == "--no-tls") {
      options.noTls = true;
    } else if (arg == "--legacy") {
      options.legacy = true;
    } else if (arg == "--anonymous") {
      options.anonymous = true;
    } else if (arg == "--plain-password") {
      options.plainPassword = true;
    } else if (arg == "--allow-cleartext-password") {
      options.allowCleartextPassword = true;
    } else if (arg == "--mechanisms") {
      std::string unknown;
      const std::optional<std::string> names = value ? ReadMechanisms(value, unknown) : "";
      if (!names) return fail("unknown SASL mechanism " + unknown);
      ok = names && !names->empty();
      if (ok) options.mechanisms = *names;
      ++i;
    } else if (arg == "--proxy") {
      ok = take(options.proxy);
    } else if (arg == "--resource") {
      ok = take(options.resource) && !options.resource.empty();
    } else if (arg == "--ca-file") {
      ok = take(options.caFile);
    } else if (arg == "--dns-server") {
      ok = take(options.dnsServer);
    } else if (arg == "--to") {
      std::string to;
      ok = take(to);
      options.to.push_back(std::move(to));
    } else if (arg == "--message") {
      std::string message;
      ok = take(message);
      options.message = std::move(message);
    } else if (arg == "--error-wait") {
      ok = number(0, 600, options.errorWaitSeconds);
    } else if (arg == "--interactive") {
      options.interactive = true;
    } else if (arg == "--reconnect") {
      options.reconnect = true;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--timeout") {
      ok = number(1, 3600, options.timeoutSeconds);
    } else if (arg == "--keepalive") {
      ok = number(0, 86400, options.keepAliveSeconds);
    } else if (arg == "--config") {
      ++i;  // read above
    } else if (arg == "--no-config") {
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageLine, stdout);
      std::fputs(kOptions, stdout);
      std::fputs("commands of --interactive:\n", stdout);
      std::string_view commands = kCommandHelp;
      while (!commands.empty()) {
        const size_t end = commands.find('\n');
        std::printf("  %.*s\n", static_cast<int>(std::min(end, commands.size())), commands.data());
        commands.remove_prefix(end == std::string_view::npos ? commands.size() : end + 1);
      }
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("imxmpp %s\n", IMXMPP_VERSION);
      std::exit(0);
    } else {
      return fail("unknown option " + std::string(arg));
    }
    if (!ok) return fail("missing or bad value for " + std::string(arg) + range);
  }
  if (serverGiven && !portGiven) options.port = 0;
  if (options.jid.empty()) return fail("--jid is required (or account in the config file)");
  if (!options.anonymous && options.jid.find('@') == std::string::npos) {
    return fail("--jid must be user@domain (or use --anonymous)");
  }
  if (options.message && options.to.empty()) return fail("--message needs --to");
  if (options.message && options.interactive) {
    return fail("--message and --interactive do not go together");
  }
  if (!options.proxy.empty() && options.proxy.find(':') == std::string::npos) {
    return fail("--proxy must be host:port");
  }
  if (!options.dnsServer.empty() && options.dnsServer.find(':') == std::string::npos) {
    return fail("--dns-server must be host:port");
  }
  return options;
}
}  // namespace

std::optional<Options> ParseOptions(int aArgc, char** aArgv) {
  // argv's layout, the program's name first.
  std::vector<std::string> arguments = SplitValues(aArgc, aArgv);
  std::vector<char*> pointers{aArgv[0]};
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  return ReadArguments(static_cast<int>(pointers.size()), pointers.data());
}

std::string AllowedMechanisms(const Options& aOptions) {
  std::vector<std::string> names;
  if (aOptions.anonymous) {
    names = {kAnonymous};
  } else {
    for (const std::string& name :
         Split(aOptions.mechanisms.empty() ? IM_SASL_MECHANISMS : aOptions.mechanisms, " ")) {
      if (name != kAnonymous) names.push_back(name);
    }
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none of them" : text;
}
