#include "Config.h"

#include <cstdlib>
#include <set>

namespace {

std::string_view Trim(std::string_view aText) {
  const size_t first = aText.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = aText.find_last_not_of(" \t\r");
  return aText.substr(first, last - first + 1);
}

bool ReadPort(std::string_view aText, int& aPort) {
  if (aText.empty() || aText.size() > 5) return false;
  int value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  aPort = value;
  return true;
}

}  // namespace

std::variant<Config, ConfigError> ParseConfig(std::string_view aText) {
  Config config;
  std::set<std::string, std::less<>> seen;
  int number = 0;
  while (!aText.empty()) {
    ++number;
    const size_t end = aText.find('\n');
    const std::string_view line = Trim(aText.substr(0, end));
    aText = end == std::string_view::npos ? std::string_view() : aText.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return ConfigError{number, "expected name = value"};
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    std::string* text = nullptr;
    if (name == "account") {
      text = &config.account;
    } else if (name == "server") {
      text = &config.server;
    } else if (name == "ca-file") {
      text = &config.caFile;
    } else if (name == "password-command") {
      text = &config.passwordCommand;
    } else if (name != "port") {
      return ConfigError{number, "unknown setting \"" + std::string(name) +
                                     "\" (known: account, server, port, ca-file, "
                                     "password-command)"};
    }
    if (!seen.emplace(name).second) {
      return ConfigError{number, std::string(name) + " is set twice"};
    }
    if (value.empty()) return ConfigError{number, std::string(name) + " has no value"};
    if (text) {
      *text = value;
    } else if (!ReadPort(value, config.port)) {
      return ConfigError{number, "port must be a number from 1 to 65535"};
    }
  }
  return config;
}

std::string ConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/imxmpp/config";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/imxmpp/config";
  return {};
}
