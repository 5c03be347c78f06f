// The config file: what it sets, and the line a mistake is on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Config.h"
#include "Password.h"

namespace {

struct Read {
  const char* name;
  std::string text;
  std::variant<Config, ConfigError> read;
};

class ParseConfigTable : public ::testing::TestWithParam<Read> {};

TEST_P(ParseConfigTable, ReadsOrNamesTheLine) {
  const std::variant<Config, ConfigError> read = ParseConfig(GetParam().text);
  if (const ConfigError* error = std::get_if<ConfigError>(&read)) {
    ASSERT_TRUE(std::holds_alternative<ConfigError>(GetParam().read)) << error->why;
    EXPECT_EQ(std::get<ConfigError>(GetParam().read), *error) << error->why;
  } else {
    ASSERT_TRUE(std::holds_alternative<Config>(GetParam().read));
    EXPECT_EQ(std::get<Config>(GetParam().read), std::get<Config>(read));
  }
}

const Config kEverything{"alice@example.org/laptop", "xmpp.example.org", 5222, "/etc/ca.pem",
                         "pass show xmpp # not a comment"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigTable,
    ::testing::Values(
        Read{"Everything",
             "# my account\n"
             "account = alice@example.org/laptop\n"
             "server=xmpp.example.org\n"
             "\n"
             "  port =  5222  \n"
             "ca-file = /etc/ca.pem\n"
             "password-command = pass show xmpp # not a comment\n",
             kEverything},
        Read{"CrlfLines",
             "account = alice@example.org/laptop\r\nserver = xmpp.example.org\r\nport = 5222\r\n"
             "ca-file = /etc/ca.pem\r\npassword-command = pass show xmpp # not a comment\r\n",
             kEverything},
        Read{"EmptyFile", "", Config{}},
        Read{"ValueWithEquals", "password-command = printf a=b",
             Config{"", "", 0, "", "printf a=b"}},
        Read{"UnknownName", "account = a@b\npassword = secret\n",
             ConfigError{2,
                         "unknown setting \"password\" (known: account, server, port, ca-file, "
                         "password-command)"}},
        Read{"NoEquals", "\n\naccount alice@example.org", ConfigError{3, "expected name = value"}},
        Read{"EmptyValue", "server =", ConfigError{1, "server has no value"}},
        Read{"Twice", "port = 1\nport = 2", ConfigError{2, "port is set twice"}},
        Read{"PortNotANumber", "port = 52x2",
             ConfigError{1, "port must be a number from 1 to 65535"}},
        Read{"PortTooBig", "port = 65536", ConfigError{1, "port must be a number from 1 to 65535"}},
        Read{"PortZero", "port = 0", ConfigError{1, "port must be a number from 1 to 65535"}}),
    [](const auto& aInfo) { return aInfo.param.name; });

struct Place {
  const char* name;
  const char* xdg;
  const char* home;
  std::string path;
};

class ConfigPathTable : public ::testing::TestWithParam<Place> {};

TEST_P(ConfigPathTable, FollowsTheBaseDirectoryRules) {
  auto set = [](const char* aName, const char* aValue) {
    if (aValue) {
      setenv(aName, aValue, 1);
    } else {
      unsetenv(aName);
    }
  };
  const std::string savedXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  set("XDG_CONFIG_HOME", GetParam().xdg);
  set("HOME", GetParam().home);
  EXPECT_EQ(GetParam().path, ConfigPath());
  set("XDG_CONFIG_HOME", savedXdg.empty() ? nullptr : savedXdg.c_str());
  set("HOME", savedHome.empty() ? nullptr : savedHome.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigPathTable,
    ::testing::Values(Place{"Xdg", "/x/conf", "/home/a", "/x/conf/imxmpp/config"},
                      Place{"Home", nullptr, "/home/a", "/home/a/.config/imxmpp/config"},
                      // A relative XDG_CONFIG_HOME is to be ignored.
                      Place{"RelativeXdg", "conf", "/home/a", "/home/a/.config/imxmpp/config"},
                      Place{"Neither", nullptr, nullptr, ""}),
    [](const auto& aInfo) { return aInfo.param.name; });

struct Secret {
  const char* name;
  std::string text;
  std::string line;
};

class FirstLineTable : public ::testing::TestWithParam<Secret> {};

TEST_P(FirstLineTable, DropsTheLineEnd) { EXPECT_EQ(GetParam().line, FirstLine(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(Cases, FirstLineTable,
                         ::testing::Values(Secret{"Lf", "s3cret\n", "s3cret"},
                                           Secret{"Crlf", "s3cret\r\n", "s3cret"},
                                           Secret{"NoLineEnd", "s3cret", "s3cret"},
                                           Secret{"MoreLines", "s3cret\r\nsecond\n", "s3cret"},
                                           Secret{"SpacesKept", " s3 cret \n", " s3 cret "},
                                           Secret{"CrInside", "s3\rcret\n", "s3\rcret"}),
                         [](const auto& aInfo) { return aInfo.param.name; });

}  // namespace
