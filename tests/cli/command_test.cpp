// What a typed line asks for.
#include <gtest/gtest.h>

#include "Command.h"

namespace {

using Kind = Command::Kind;
using imclient::Show;

struct Typed {
  const char* name;
  std::string line;
  Command command;
};

class ParseCommandTable : public ::testing::TestWithParam<Typed> {};

TEST_P(ParseCommandTable, ReadsTheLine) {
  const Command command = ParseCommand(GetParam().line);
  EXPECT_EQ(static_cast<int>(GetParam().command.kind), static_cast<int>(command.kind));
  EXPECT_EQ(GetParam().command.text, command.text);
  EXPECT_EQ(static_cast<int>(GetParam().command.show), static_cast<int>(command.show));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandTable,
    ::testing::Values(
        Typed{"Message", "hello there", {Kind::kMessage, "hello there"}},
        Typed{"MessageKeepsItsSpaces", "  indented ", {Kind::kMessage, "  indented "}},
        Typed{"SlashEscaped", "//etc/hosts is here", {Kind::kMessage, "/etc/hosts is here"}},
        Typed{"Blank", "   ", {Kind::kEmpty, ""}},
        Typed{"To", "/to bob@example.org", {Kind::kTo, "bob@example.org"}},
        Typed{"ToAlone", "/to", {Kind::kTo, ""}},
        Typed{"ToTwo", "/to a@b c@d", {Kind::kWrong, "/to takes one JID"}},
        Typed{"PresenceAlone", "/presence", {Kind::kPresence, "", Show::kOnline}},
        Typed{"PresenceAway",
              "/presence away  at lunch ",
              {Kind::kPresence, "at lunch", Show::kAway}},
        Typed{"PresenceDnd", "/presence dnd", {Kind::kPresence, "", Show::kDoNotDisturb}},
        Typed{"PresenceXa", "/presence xa gone", {Kind::kPresence, "gone", Show::kExtendedAway}},
        Typed{"PresenceAvailable",
              "/presence available back",
              {Kind::kPresence, "back", Show::kOnline}},
        Typed{"PresenceTextOnly",
              "/presence back soon",
              {Kind::kPresence, "back soon", Show::kOnline}},
        Typed{"Roster", "/roster", {Kind::kRoster, ""}},
        Typed{"RosterWithMore", "/roster all", {Kind::kWrong, "/roster takes nothing"}},
        Typed{"Subscribe", "/subscribe bob@example.org", {Kind::kSubscribe, "bob@example.org"}},
        Typed{"Approve", "/approve bob@example.org", {Kind::kApprove, "bob@example.org"}},
        Typed{"DenyNothing", "/deny", {Kind::kWrong, "/deny takes one JID"}},
        Typed{"Quit", "/quit", {Kind::kQuit, ""}}, Typed{"Help", "/help", {Kind::kHelp, ""}},
        Typed{"Unknown",
              "/join room@muc",
              {Kind::kWrong, "unknown command /join (/help lists them)"}}),
    [](const auto& aInfo) { return aInfo.param.name; });

}  // namespace
