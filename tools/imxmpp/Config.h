// The configuration file: one "name = value" a line, "#" starting a
// comment line. It holds what a user would otherwise type each time; the
// command line's options win over it.
//
//   account = alice@example.org/laptop
//   server = xmpp.example.org
//   port = 5222
//   ca-file = /etc/ssl/private-ca.pem
//   password-command = pass show xmpp/alice
#pragma once

#include <string>
#include <string_view>
#include <variant>

struct Config {
  std::string account;
  std::string server;
  int port = 0;
  std::string caFile;
  std::string passwordCommand;
  bool operator==(const Config&) const = default;
};

struct ConfigError {
  int line;  // from 1
  std::string why;
  bool operator==(const ConfigError&) const = default;
};

// The settings of `aText`, or the first line that is wrong and why: an
// unknown name, a line without "=", an empty value, a name given twice, a
// port that is not one.
std::variant<Config, ConfigError> ParseConfig(std::string_view aText);

// Where the file is: $XDG_CONFIG_HOME/imxmpp/config, else
// $HOME/.config/imxmpp/config; empty when neither variable is set.
std::string ConfigPath();
